#pragma once

#include <QString>
#include <optional>

class CountrySummary;

// Whether the region catalogue has arrived yet, or could not be loaded.
enum class CatalogueLoad { loading, loaded, failed };

// The Chinese name of a catalogue row: the code upper-cased and looked up in the product's
// table, else the service's name.
QString regionListName(const CountrySummary& country);

// The name of the region the next quick connect will use: "加载中" while loading, "地区未加载"
// when the catalogue could not be loaded, "暂无地区" without a region, else the Chinese name of HK,
// SG, US or JP (exact code) or the code itself.
QString homeRegionName(const std::optional<CountrySummary>& region, CatalogueLoad load);

// The name of the running connection's region: "地区未知" without a code, else the Chinese
// name of HK, SG, US or JP (exact code) or the code itself.
QString connectedRegionName(const std::optional<QString>& code);
