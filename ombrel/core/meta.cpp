/*
 * Writes a puppet's metadata, physics settings and usage rights as JSON objects and reads them
 * back into existing records. Reading works from tables: each row ties a JSON key to a small
 * closure that stores the value straight into a field of the record being filled. Writers and
 * readers share the enumeration name tables, so the two directions cannot drift apart. Usage
 * rights sit inside the metadata and may be absent, which both directions express as null.
 */
#include "ombrel/core/meta.hpp"

#include <array>

namespace ombrel {

namespace {

// Changing a text here changes what is written to files, and existing files with the old text no
// longer match. valueText keeps its own texts, such as "onlyAuthor" for OnlyAuthor, and is not
// affected.
constexpr std::array<json::EnumName<PuppetAllowedUsers>, 3> allowedUsersNames{{
    {"OnlyAuthor", PuppetAllowedUsers::OnlyAuthor},
    {"OnlyLicensee", PuppetAllowedUsers::OnlyLicensee},
    {"Everyone", PuppetAllowedUsers::Everyone},
}};
constexpr std::array<json::EnumName<PuppetAllowedRedistribution>, 3> redistributionNames{{
    {"Prohibited", PuppetAllowedRedistribution::Prohibited},
    {"ViralLicense", PuppetAllowedRedistribution::ViralLicense},
    {"CopyleftLicense", PuppetAllowedRedistribution::CopyleftLicense},
}};
constexpr std::array<json::EnumName<PuppetAllowedModification>, 3> modificationNames{{
    {"Prohibited", PuppetAllowedModification::Prohibited},
    {"AllowPersonal", PuppetAllowedModification::AllowPersonal},
    {"AllowRedistribute", PuppetAllowedModification::AllowRedistribute},
}};

// Makes the reader of a table row for a plain field. The closure holds a reference to the field
// and a view of the name, so the record and the name must both outlive it; the names passed here
// are string literals. A row's reader returns nothing, so a problem has to be raised.
template <class T>
std::function<void(json::Value)> into(T& field, std::string_view name) {
    return [&field, name](json::Value value) { json::raiseIf(json::readValue(value, field, name)); };
}

// The name table is captured by reference too, which works because the tables are constants at
// namespace scope. E is deduced from both field and table, so pairing a field with another
// enumeration's names does not compile.
template <class E, std::size_t N>
std::function<void(json::Value)> intoEnum(E& field, const std::array<json::EnumName<E>, N>& names,
                                          std::string_view typeName) {
    return
        [&field, &names, typeName](json::Value value) { field = json::readEnum<E>(value, names, typeName); };
}

}  // namespace

// The switch has no default: a value outside the enumeration falls out of it and gives an empty
// text. The two overloads below work alike.
std::string_view valueText(PuppetAllowedUsers value) {
    switch (value) {
        case PuppetAllowedUsers::OnlyAuthor: return "onlyAuthor";
        case PuppetAllowedUsers::OnlyLicensee: return "onlyLicensee";
        case PuppetAllowedUsers::Everyone: return "everyone";
    }
    return "";
}

std::string_view valueText(PuppetAllowedRedistribution value) {
    switch (value) {
        case PuppetAllowedRedistribution::Prohibited: return "prohibited";
        case PuppetAllowedRedistribution::ViralLicense: return "viralLicense";
        case PuppetAllowedRedistribution::CopyleftLicense: return "copyleftLicense";
    }
    return "";
}

std::string_view valueText(PuppetAllowedModification value) {
    switch (value) {
        case PuppetAllowedModification::Prohibited: return "prohibited";
        case PuppetAllowedModification::AllowPersonal: return "allowPersonal";
        case PuppetAllowedModification::AllowRedistribute: return "allowRedistribute";
    }
    return "";
}

// Writes exactly one JSON value on either path, since writeMeta has already written the key
// "rights" and a value must follow it.
void writeUsageRights(const std::optional<PuppetUsageRights>& rights, json::Writer& writer) {
    if (!rights) {
        writer.null();
        return;
    }
    writer.beginObject();
    writer.key("allowedUsers")
        .string(json::enumName<PuppetAllowedUsers>(rights->allowedUsers, allowedUsersNames,
                                                   "PuppetAllowedUsers"));
    writer.key("allowViolence").boolean(rights->allowViolence);
    writer.key("allowSexual").boolean(rights->allowSexual);
    writer.key("allowCommercial").boolean(rights->allowCommercial);
    writer.key("allowRedistribution")
        .string(json::enumName<PuppetAllowedRedistribution>(rights->allowRedistribution, redistributionNames,
                                                            "PuppetAllowedRedistribution"));
    writer.key("allowModification")
        .string(json::enumName<PuppetAllowedModification>(rights->allowModification, modificationNames,
                                                          "PuppetAllowedModification"));
    writer.key("requireAttribution").boolean(rights->requireAttribution);
    writer.endObject();
}

void writeMeta(const PuppetMeta& meta, json::Writer& writer) {
    writer.beginObject();
    writer.key("name").stringOrNull(meta.name);
    writer.key("version").stringOrNull(meta.version);
    writer.key("rigger").stringOrNull(meta.rigger);
    writer.key("artist").stringOrNull(meta.artist);
    writer.key("rights");
    writeUsageRights(meta.rights, writer);
    writer.key("copyright").stringOrNull(meta.copyright);
    writer.key("licenseURL").stringOrNull(meta.licenseURL);
    writer.key("contact").stringOrNull(meta.contact);
    writer.key("reference").stringOrNull(meta.reference);
    writer.key("thumbnailId").uint(meta.thumbnailId);
    writer.key("preservePixels").boolean(meta.preservePixels);
    writer.endObject();
}

void writePhysics(const PuppetPhysics& physics, json::Writer& writer) {
    writer.beginObject();
    writer.key("pixelsPerMeter").number(physics.pixelsPerMeter);
    writer.key("gravity").number(physics.gravity);
    writer.endObject();
}

// Rights already present serve as the base: with allowViolence true in memory and a file giving
// just allowSexual, allowViolence stays true. With no rights in memory, the base is the defaults
// of PuppetUsageRights.
void readUsageRights(json::Value value, std::optional<PuppetUsageRights>& rights) {
    static constexpr std::string_view type = "PuppetUsageRights";
    if (!json::checkRecord(value, type, true)) {
        rights.reset();
        return;
    }
    // The closures below bind to fields inside the optional, so it must hold a value before the
    // table is built.
    if (!rights) rights.emplace();
    PuppetUsageRights& r = *rights;
    json::readRecord(
        value, type,
        {{"allowedUsers", "allowedUsers", false,
          intoEnum(r.allowedUsers, allowedUsersNames, "PuppetAllowedUsers")},
         {"allowViolence", "allowViolence", false, into(r.allowViolence, "allowViolence")},
         {"allowSexual", "allowSexual", false, into(r.allowSexual, "allowSexual")},
         {"allowCommercial", "allowCommercial", false, into(r.allowCommercial, "allowCommercial")},
         {"allowRedistribution", "allowRedistribution", false,
          intoEnum(r.allowRedistribution, redistributionNames, "PuppetAllowedRedistribution")},
         {"allowModification", "allowModification", false,
          intoEnum(r.allowModification, modificationNames, "PuppetAllowedModification")},
         {"requireAttribution", "requireAttribution", false,
          into(r.requireAttribution, "requireAttribution")}});
}

// The closures write into `meta` directly, not into a copy, so a raise part-way may leave some
// members already changed.
bool readMeta(json::Value value, PuppetMeta& meta) {
    static constexpr std::string_view type = "PuppetMeta";
    if (!json::checkRecord(value, type, true)) return false;
    // The third entry of a row is true for name and version, the two that must be given. The
    // rights row hands its value on to readUsageRights, so a null there removes the rights, while
    // a null for the whole metadata, caught above, changes nothing.
    json::readRecord(
        value, type,
        {{"name", "name", true, into(meta.name, "name")},
         {"version", "version_", true, into(meta.version, "version")},
         {"rigger", "rigger", false, into(meta.rigger, "rigger")},
         {"artist", "artist", false, into(meta.artist, "artist")},
         {"rights", "rights", false, [&meta](json::Value v) { readUsageRights(v, meta.rights); }},
         {"copyright", "copyright", false, into(meta.copyright, "copyright")},
         {"licenseURL", "licenseURL", false, into(meta.licenseURL, "licenseURL")},
         {"contact", "contact", false, into(meta.contact, "contact")},
         {"reference", "reference", false, into(meta.reference, "reference")},
         {"thumbnailId", "thumbnailId", false, into(meta.thumbnailId, "thumbnailId")},
         {"preservePixels", "preservePixels", false, into(meta.preservePixels, "preservePixels")}});
    return true;
}

// A record giving just gravity leaves pixelsPerMeter as it was, which is 1000 in a fresh
// PuppetPhysics.
bool readPhysics(json::Value value, PuppetPhysics& physics) {
    static constexpr std::string_view type = "PuppetPhysics";
    if (!json::checkRecord(value, type, true)) return false;
    json::readRecord(
        value, type,
        {{"pixelsPerMeter", "pixelsPerMeter", false, into(physics.pixelsPerMeter, "pixelsPerMeter")},
         {"gravity", "gravity", false, into(physics.gravity, "gravity")}});
    return true;
}

}  // namespace ombrel
