/*
 * Checks that the label lists and the index conversions agree for both kinds of choice: a mode's
 * index must pick out its own label and convert back to the same mode. The size checks at the end
 * rule out extra labels that the loops would not reach.
 */
#include "features/vpn/presentation/mode_options.h"

#include <gtest/gtest.h>

namespace {

TEST(ModeOptions, EachLabelStandsForItsMode) {
  const QStringList routing = routingModeLabels();
  for (const auto& [mode, label] : {std::pair{MihomoRoutingMode::smart, "智能"},
                                    std::pair{MihomoRoutingMode::global, "全局"}}) {
    EXPECT_EQ(routing.at(routingModeIndex(mode)), QString::fromUtf8(label));
    EXPECT_EQ(routingModeAt(routingModeIndex(mode)), mode);
  }
  const QStringList capture = captureModeLabels();
  for (const auto& [mode, label] : {std::pair{WindowsCaptureMode::systemProxy, "系统代理"},
                                    std::pair{WindowsCaptureMode::tun, "TUN"}}) {
    EXPECT_EQ(capture.at(captureModeIndex(mode)), QString::fromUtf8(label));
    EXPECT_EQ(captureModeAt(captureModeIndex(mode)), mode);
  }
  EXPECT_EQ(routing.size(), 2);
  EXPECT_EQ(capture.size(), 2);
}

}  // namespace
