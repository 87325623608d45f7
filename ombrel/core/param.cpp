#include "ombrel/core/param.hpp"

#include "ombrel/core/uuid.hpp"

namespace ombrel {

namespace {

std::unique_ptr<Parameter> readParameter(json::Value value) {
    auto parameter = std::make_unique<Parameter>();
    static_cast<void>(parameter->deserialize(value));
    return parameter;
}

ParameterFactory& factorySlot() {
    thread_local ParameterFactory factory = readParameter;
    return factory;
}

}  // namespace

Parameter::~Parameter() { releaseUuid(uuid); }

json::Status Parameter::deserialize(json::Value value) {
    static_cast<void>(json::readMember(value, "uuid", uuid));
    static_cast<void>(json::readMember(value, "name", name));
    return std::nullopt;
}

void Parameter::serializeSelf(json::Writer& writer) const {
    writer.key("uuid").uint(uuid);
    writer.key("name").string(name);
}

void Parameter::serialize(json::Writer& writer) const {
    writer.beginObject();
    serializeSelf(writer);
    writer.endObject();
}

const ParameterFactory& parameterFactory() { return factorySlot(); }

void setParameterFactory(ParameterFactory factory) { factorySlot() = std::move(factory); }

}  // namespace ombrel
