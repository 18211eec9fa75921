/*
 * Turns region codes into the Chinese names shown to the user, using two separate tables. The
 * region list upper-cases the code and falls back to the catalogue's own name, while the home and
 * connection texts look the code up as sent and fall back to the code itself. A name added to one
 * table does not appear in the other.
 */
#include "features/countries/domain/region_names.h"

#include <QHash>

#include "features/countries/domain/country_summary.h"

namespace {

// The few regions the home screen names in Chinese; codes compare exactly as sent.
QString shortRegionName(const QString& code) {
  static const QHash<QString, QString> kNames = {
      {QStringLiteral("HK"), QStringLiteral("香港")},
      {QStringLiteral("SG"), QStringLiteral("新加坡")},
      {QStringLiteral("US"), QStringLiteral("美国")},
      {QStringLiteral("JP"), QStringLiteral("日本")},
  };
  // The code is its own default: "TW" is not in this table and shows as "TW", and "hk" stays "hk".
  return kNames.value(code, code);
}

}  // namespace

QString regionListName(const CountrySummary& country) {
  static const QHash<QString, QString> kNames = {
      {QStringLiteral("HK"), QStringLiteral("香港")},
      {QStringLiteral("SG"), QStringLiteral("新加坡")},
      {QStringLiteral("US"), QStringLiteral("美国")},
      {QStringLiteral("TW"), QStringLiteral("台湾")},
      {QStringLiteral("TR"), QStringLiteral("土耳其")},
      {QStringLiteral("GB"), QStringLiteral("英国")},
      {QStringLiteral("ES"), QStringLiteral("西班牙")},
      {QStringLiteral("IT"), QStringLiteral("意大利")},
      {QStringLiteral("IN"), QStringLiteral("印度")},
      {QStringLiteral("ID"), QStringLiteral("印尼")},
      {QStringLiteral("IL"), QStringLiteral("以色列")},
      {QStringLiteral("VN"), QStringLiteral("越南")},
  };
  // "hk" is upper-cased and finds 香港, while "JP" has no entry here and shows the service's name.
  return kNames.value(country.code().toUpper(), country.name());
}

QString homeRegionName(const std::optional<CountrySummary>& region, CatalogueLoad load) {
  // The load state is tested before the region, so a region passed along while loading or after a
  // failure is not named.
  if (load == CatalogueLoad::loading) return QStringLiteral("加载中");
  if (load == CatalogueLoad::failed) return QStringLiteral("地区未加载");
  if (!region) return QStringLiteral("暂无地区");
  return shortRegionName(region->code());
}

QString connectedRegionName(const std::optional<QString>& code) {
  if (!code) return QStringLiteral("地区未知");
  return shortRegionName(*code);
}
