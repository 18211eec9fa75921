/*
 * Feeds catalogue entries to CountrySummary::fromJson and compares what toJson writes back. For
 * each optional field the snake_case key is tried first, then the camelCase one, then a default,
 * and a value of the wrong type counts as absent. Code and name have no fallback: unless both are
 * strings, the entry is rejected.
 */
#include "features/countries/domain/country_summary.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/errors/format_exception.h"

namespace {

using nlohmann::json;

struct EntryCase {
  const char* name;
  const char* entry;
  const char* written;  // toJson of the read entry, or nullptr when reading must fail
};

// Makes GoogleTest print the row's name in place of the raw pointers.
void PrintTo(const EntryCase& c, std::ostream* os) {
  *os << c.name;
}

class CatalogueEntries : public ::testing::TestWithParam<EntryCase> {};

TEST_P(CatalogueEntries, ReadTheFirstWellTypedKeyOrAreRejected) {
  const json entry = json::parse(GetParam().entry);
  if (GetParam().written == nullptr) {
    try {
      CountrySummary::fromJson(entry);
      // FAIL returns from the test, and is reached only if fromJson did not throw. An exception of
      // another type escapes the catch and fails the test too.
      FAIL() << "accepted";
    } catch (const FormatException& error) {
      EXPECT_EQ(error.message().toStdString(), "Invalid country summary payload.");
    }
    return;
  }
  // Compared as text, so key order counts as well as values. A plain nlohmann::json object would
  // sort its keys and put flag_emoji before name, which would not match the rows.
  EXPECT_EQ(CountrySummary::fromJson(entry).toJson().dump(), GetParam().written);
}

// In the GB row premium_only is 1, not a boolean, so premiumOnly supplies true; likewise the
// string "7" is passed over for onlineCount 5. In the TW row both spellings have wrong types,
// which leaves an empty flag, false and 0. Counts are cut towards zero, 12.9 giving 12, and 1e300
// is held at the largest signed 64-bit value, since converting it directly would be undefined. An
// empty code or name is accepted because only the type is checked, while 852 and null are refused.
INSTANTIATE_TEST_SUITE_P(
    Entries, CatalogueEntries,
    ::testing::Values(
        EntryCase{
            "Full",
            R"({"code":"HK","name":"Hong Kong","flag_emoji":"🇭🇰","premium_only":true,
                      "online_count":12})",
            R"({"code":"HK","name":"Hong Kong","flag_emoji":"🇭🇰","premium_only":true,"online_count":12})"},
        EntryCase{
            "Minimal", R"({"code":"SG","name":"Singapore"})",
            R"({"code":"SG","name":"Singapore","flag_emoji":"","premium_only":false,"online_count":0})"},
        EntryCase{
            "CamelCaseKeys",
            R"({"code":"US","name":"US","flagEmoji":"🇺🇸","premiumOnly":true,"onlineCount":3})",
            R"({"code":"US","name":"US","flag_emoji":"🇺🇸","premium_only":true,"online_count":3})"},
        EntryCase{
            "SnakeCaseWinsOverCamelCase",
            R"({"code":"JP","name":"Japan","flag_emoji":"a","flagEmoji":"b",
                      "premium_only":false,"premiumOnly":true,"online_count":1,"onlineCount":2})",
            R"({"code":"JP","name":"Japan","flag_emoji":"a","premium_only":false,"online_count":1})"},
        EntryCase{
            "WrongTypesFallToTheCamelCaseKey",
            R"({"code":"GB","name":"UK","flag_emoji":null,"flagEmoji":"🇬🇧",
                      "premium_only":1,"premiumOnly":true,"online_count":"7","onlineCount":5})",
            R"({"code":"GB","name":"UK","flag_emoji":"🇬🇧","premium_only":true,"online_count":5})"},
        EntryCase{
            "WrongTypesEverywhereGiveDefaults",
            R"({"code":"TW","name":"Taiwan","flag_emoji":[],"premium_only":1,
                      "premiumOnly":"true","online_count":"7","onlineCount":{}})",
            R"({"code":"TW","name":"Taiwan","flag_emoji":"","premium_only":false,"online_count":0})"},
        EntryCase{
            "FractionalCountIsTruncated", R"({"code":"TR","name":"T","online_count":12.9})",
            R"({"code":"TR","name":"T","flag_emoji":"","premium_only":false,"online_count":12})"},
        EntryCase{
            "HugeCountSaturates", R"({"code":"ES","name":"E","online_count":1e300})",
            R"({"code":"ES","name":"E","flag_emoji":"","premium_only":false,"online_count":9223372036854775807})"},
        EntryCase{"BlankCodeIsKept", R"({"code":"","name":""})",
                  R"({"code":"","name":"","flag_emoji":"","premium_only":false,"online_count":0})"},
        EntryCase{"NoCode", R"({"name":"Hong Kong"})", nullptr},
        EntryCase{"NumericCode", R"({"code":852,"name":"Hong Kong"})", nullptr},
        EntryCase{"NullName", R"({"code":"HK","name":null})", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
