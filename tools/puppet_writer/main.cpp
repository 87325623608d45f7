// om_puppet_writer: writes a puppet file from a JSON model and image files.
//
//   om_puppet_writer --json MODEL.json [--texture IMAGE | --empty-texture]...
//                    [--ext NAME=FILE]... --output OUT
//   om_puppet_writer --example --output OUT
//
// Textures take slots in the order given. The model text is checked to parse
// and is written as it stands; --example writes a small puppet built in code
// through the model's own writer.
#include <cstring>
#include <iostream>
#include <string>

#include "ombrel/core/puppet.hpp"
#include "ombrel/fmt/json.hpp"
#include "platform/file.hpp"
#include "tools/puppet_writer/container.hpp"

namespace {

int usage() {
    std::cerr << "usage: om_puppet_writer (--json MODEL | --example) [--texture IMAGE | "
                 "--empty-texture]... [--ext NAME=FILE]... --output OUT\n";
    return 2;
}

std::string examplePuppet() {
    ombrel::Puppet puppet;
    puppet.meta.name = "Example";
    puppet.meta.artist = "om_puppet_writer";
    ombrel::Node& body = ombrel::Node::create<ombrel::Node>(puppet.root());
    body.name = "Body";
    body.localTransform.translation = omath::vec3(0, -40, 0);
    ombrel::Node& head = ombrel::Node::create<ombrel::Node>(body);
    head.name = "Head";
    head.setZSort(-1);
    return puppet_writer::modelJson(puppet);
}

}  // namespace

int main(int argc, char** argv) {
    puppet_writer::Container container;
    std::string output;
    bool haveModel = false;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            const auto next = [&]() -> std::string {
                if (i + 1 >= argc) throw ombrel::Error(arg + " needs a value");
                return argv[++i];
            };
            if (arg == "--json") {
                const platform::Bytes text = platform::readFile(next());
                container.json.assign(text.begin(), text.end());
                haveModel = true;
            } else if (arg == "--example") {
                container.json = examplePuppet();
                haveModel = true;
            } else if (arg == "--texture") {
                container.textures.push_back({platform::readFile(next()), 0});
            } else if (arg == "--empty-texture") {
                container.textures.push_back({});
            } else if (arg == "--ext") {
                const std::string spec = next();
                const auto equals = spec.find('=');
                if (equals == std::string::npos) throw ombrel::Error("--ext needs NAME=FILE");
                container.extensions.push_back(
                    {spec.substr(0, equals), platform::readFile(spec.substr(equals + 1))});
            } else if (arg == "--output" || arg == "-o") {
                output = next();
            } else {
                return usage();
            }
        }
        if (!haveModel || output.empty()) return usage();
        static_cast<void>(ombrel::json::Document::parse(container.json));
        platform::writeFile(output, puppet_writer::writeContainer(container));
    } catch (const std::exception& error) {
        std::cerr << "om_puppet_writer: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
