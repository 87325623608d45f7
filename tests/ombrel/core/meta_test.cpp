/*
 * Checks how puppet metadata and physics settings are read from JSON and written back. The tests
 * parse a literal, read it into a default-constructed struct, then compare the fields, the
 * rewritten text or the error message. Error texts and the order of written members are compared
 * literally, so changing either in the library breaks these tests.
 */
#include "ombrel/core/meta.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Gives the message of an ombrel::Error, or an empty string when parsing and reading both succeed.
// An exception of another type escapes and fails the calling test.
std::string failure(const char* json) {
    try {
        const auto doc = ombrel::json::Document::parse(json);
        ombrel::PuppetMeta meta;
        ombrel::readMeta(doc.root(), meta);
    } catch (const ombrel::Error& error) {
        return error.what();
    }
    return "";
}

std::string written(const ombrel::PuppetMeta& meta) {
    ombrel::json::Writer writer;
    ombrel::writeMeta(meta, writer);
    return writer.take();
}

// The unknown member is skipped, and members absent from the input are still written, as null or
// with their default. The default thumbnailId is the largest unsigned 32-bit value.
TEST(PuppetMeta, NameAndVersionOnlyKeepTheDefaults) {
    const auto doc = ombrel::json::Document::parse(R"({"name":"Ava","version":"1.2","unknown":[1]})");
    ombrel::PuppetMeta meta;
    ASSERT_TRUE(ombrel::readMeta(doc.root(), meta));
    EXPECT_EQ(written(meta), R"({"name":"Ava","version":"1.2","rigger":null,"artist":null,"rights":null,)"
                             R"("copyright":null,"licenseURL":null,"contact":null,"reference":null,)"
                             R"("thumbnailId":4294967295,"preservePixels":false})");
}

TEST(PuppetMeta, RecordFailures) {
    // The message names the member version_, although the JSON key is "version".
    EXPECT_EQ(failure(R"({"name":"a"})"), "Missing required member version_ in PuppetMeta");
    EXPECT_EQ(failure(R"({"version":"1"})"), "Missing required member name in PuppetMeta");
    EXPECT_EQ(failure(R"({"name":"a","version":"1","version":"2"})"),
              "Duplicate member version_ in PuppetMeta");
    // Only the presence of an error is required here; its wording is left open.
    EXPECT_NE(failure(R"({"name":"a","version":"1","thumbnailId":"3"})"), "");
    EXPECT_EQ(failure("[1]"), "Cann't deserialize PuppetMeta. Unexpected data: array");
    EXPECT_EQ(failure(R"({"name":"a","version":"1","rights":{"allowedUsers":"everyone"}})"),
              "Unable to deserialize string 'everyone' to PuppetAllowedUsersAllowed keys:allowedKeys");
    // A null where a name is expected is reported like an empty string.
    EXPECT_EQ(failure(R"({"name":"a","version":"1","rights":{"allowModification":null}})"),
              "Unable to deserialize string '' to PuppetAllowedModificationAllowed keys:allowedKeys");
    EXPECT_EQ(failure(R"({"name":"a","version":"1","rights":7})"),
              "Cann't deserialize PuppetUsageRights. Unexpected data: number");
    // A null name counts as present, so the required-member check passes.
    EXPECT_EQ(failure(R"({"name":null,"version":"1"})"), "");
}

TEST(PuppetMeta, UsageRightsByMemberNameInFilesAndValueTextInMemory) {
    const auto doc = ombrel::json::Document::parse(
        R"({"name":"a","version":"1","rights":{"allowedUsers":"Everyone","allowRedistribution":"ViralLicense"}})");
    ombrel::PuppetMeta meta;
    ASSERT_TRUE(ombrel::readMeta(doc.root(), meta));
    ASSERT_TRUE(meta.rights.has_value());
    // The file spells this value "Everyone" and valueText gives "everyone"; the lower-case form is
    // refused when read from a file.
    EXPECT_EQ(ombrel::valueText(meta.rights->allowedUsers), "everyone");
    EXPECT_EQ(ombrel::valueText(meta.rights->allowModification), "prohibited");
    EXPECT_NE(written(meta).find(R"("rights":{"allowedUsers":"Everyone","allowViolence":false,)"
                                 R"("allowSexual":false,"allowCommercial":false,)"
                                 R"("allowRedistribution":"ViralLicense","allowModification":"Prohibited",)"
                                 R"("requireAttribution":false})"),
              std::string::npos)
        << written(meta);
}

// Null means two things: as the gravity member it is read as NaN, while as the whole value it
// makes readPhysics return false and leave the struct alone.
TEST(PuppetPhysics, DefaultsNullGravityAndNull) {
    ombrel::PuppetPhysics physics;
    const auto nullGravity = ombrel::json::Document::parse(R"({"gravity":null})");
    ASSERT_TRUE(ombrel::readPhysics(nullGravity.root(), physics));
    EXPECT_TRUE(std::isnan(physics.gravity));
    EXPECT_EQ(physics.pixelsPerMeter, 1000.0f);
    ombrel::PuppetPhysics untouched;
    const auto null = ombrel::json::Document::parse("null");
    EXPECT_FALSE(ombrel::readPhysics(null.root(), untouched));
    EXPECT_EQ(untouched.gravity, 9.8f);
}

}  // namespace
