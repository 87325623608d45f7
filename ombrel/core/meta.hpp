// The small records every puppet carries besides its tree: metadata (authors,
// version, licence texts, thumbnail, pixel-preserving filtering), physics
// settings and usage rights, with their JSON record forms. Only
// preservePixels, pixelsPerMeter and gravity act on anything; the rest goes
// from the file back to the written file unchanged. Depends on the JSON layer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ombrel/core/uuid.hpp"
#include "ombrel/fmt/json.hpp"

namespace ombrel {

// Written in files by member name; valueText() gives the text held in memory.
enum class PuppetAllowedUsers { OnlyAuthor, OnlyLicensee, Everyone };
enum class PuppetAllowedRedistribution { Prohibited, ViralLicense, CopyleftLicense };
enum class PuppetAllowedModification { Prohibited, AllowPersonal, AllowRedistribute };

std::string_view valueText(PuppetAllowedUsers value);
std::string_view valueText(PuppetAllowedRedistribution value);
std::string_view valueText(PuppetAllowedModification value);

struct PuppetUsageRights {
    PuppetAllowedUsers allowedUsers = PuppetAllowedUsers::OnlyAuthor;
    bool allowViolence = false;
    bool allowSexual = false;
    bool allowCommercial = false;
    PuppetAllowedRedistribution allowRedistribution = PuppetAllowedRedistribution::Prohibited;
    PuppetAllowedModification allowModification = PuppetAllowedModification::Prohibited;
    bool requireAttribution = false;
};

// Texts that are empty stand for none and are written as null.
struct PuppetMeta {
    std::string name;
    std::string version = "1.0-alpha";
    std::string rigger;
    std::string artist;
    std::optional<PuppetUsageRights> rights;
    std::string copyright;
    std::string licenseURL;
    std::string contact;
    std::string reference;
    std::uint32_t thumbnailId = noUuid;
    bool preservePixels = false;
};

struct PuppetPhysics {
    float pixelsPerMeter = 1000.0f;
    float gravity = 9.8f;
};

void writeMeta(const PuppetMeta& meta, json::Writer& writer);
void writePhysics(const PuppetPhysics& physics, json::Writer& writer);
void writeUsageRights(const std::optional<PuppetUsageRights>& rights, json::Writer& writer);

// Record readers into an existing record (members not given keep their
// values). They return false for null, which leaves the record alone, and
// raise for every other failure: a value that is not an object, a member
// given twice, a missing required member ("name" and "version" of the
// metadata), a member of the wrong kind, an unknown enumeration name.
bool readMeta(json::Value value, PuppetMeta& meta);
bool readPhysics(json::Value value, PuppetPhysics& physics);
// null makes the rights none.
void readUsageRights(json::Value value, std::optional<PuppetUsageRights>& rights);

}  // namespace ombrel
