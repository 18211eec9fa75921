/*
 * Pins the Chinese region names that three functions derive from a country code, each with its own
 * matching and fallback. The list name ignores case and falls back to the service's name, while
 * the home and connected names need the exact code and fall back to the code itself. The home name
 * also depends on how far the catalogue has loaded.
 */
#include "features/countries/domain/region_names.h"

#include <gtest/gtest.h>

#include "features/countries/domain/country_summary.h"

namespace {

QString ListName(const char* code, const char* name = "Service name") {
  return regionListName(CountrySummary(QString::fromUtf8(code), QString::fromUtf8(name)));
}

TEST(RegionNamesTest, ListNamesUpperCaseTheCodeAndFallBackToTheServiceName) {
  EXPECT_EQ(ListName("gb"), QStringLiteral("英国"));
  EXPECT_EQ(ListName("ID"), QStringLiteral("印尼"));
  EXPECT_EQ(ListName("Il"), QStringLiteral("以色列"));
  EXPECT_EQ(ListName("VN"), QStringLiteral("越南"));
  // JP has a home name but no list name, so the service's own text comes through.
  EXPECT_EQ(ListName("JP", "日本东京"), QStringLiteral("日本东京"));
  EXPECT_EQ(ListName(" HK", "Hong Kong"), QStringLiteral("Hong Kong"));
}

TEST(RegionNamesTest, HomeNamesCompareCodesExactly) {
  const CountrySummary hongKong(QStringLiteral("HK"), QStringLiteral("Hong Kong"));
  // While the catalogue loads, even a known country is hidden behind the loading text.
  EXPECT_EQ(homeRegionName(hongKong, CatalogueLoad::loading), QStringLiteral("加载中"));
  EXPECT_EQ(homeRegionName(std::nullopt, CatalogueLoad::loading), QStringLiteral("加载中"));
  EXPECT_EQ(homeRegionName(std::nullopt, CatalogueLoad::loaded), QStringLiteral("暂无地区"));
  EXPECT_EQ(homeRegionName(std::nullopt, CatalogueLoad::failed), QStringLiteral("地区未加载"));
  EXPECT_EQ(homeRegionName(hongKong, CatalogueLoad::loaded), QStringLiteral("香港"));
  EXPECT_EQ(homeRegionName(CountrySummary("JP", "Japan"), CatalogueLoad::loaded),
            QStringLiteral("日本"));
  EXPECT_EQ(homeRegionName(CountrySummary("hk", "Hong Kong"), CatalogueLoad::loaded),
            QStringLiteral("hk"));
  // GB is 英国 in the list, yet here the bare code is shown, not the service's name UK.
  EXPECT_EQ(homeRegionName(CountrySummary("GB", "UK"), CatalogueLoad::loaded),
            QStringLiteral("GB"));
}

TEST(RegionNamesTest, ConnectedNamesNameTheUnknownRegion) {
  EXPECT_EQ(connectedRegionName(std::nullopt), QStringLiteral("地区未知"));
  EXPECT_EQ(connectedRegionName(QStringLiteral("SG")), QStringLiteral("新加坡"));
  EXPECT_EQ(connectedRegionName(QStringLiteral("US")), QStringLiteral("美国"));
  EXPECT_EQ(connectedRegionName(QStringLiteral("us")), QStringLiteral("us"));
  EXPECT_EQ(connectedRegionName(QStringLiteral("TW")), QStringLiteral("TW"));
}

}  // namespace
