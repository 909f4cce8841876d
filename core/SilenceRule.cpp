#include "SilenceRule.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace cobalune {
namespace {

constexpr Millis kShortestBound{100};
constexpr Millis kLongestBound{600000};

SilenceVerdict Wait(Millis in) {
  return {SilenceStep::kWait, GiveUpReason::kNoAnswer, std::max(in, Millis{1})};
}

SilenceVerdict GiveUp(GiveUpReason reason) {
  return {SilenceStep::kGiveUp, reason, Millis{0}};
}

}  // namespace

std::optional<LoadBounds> ParseLoadBounds(std::string_view text) {
  const LoadBounds defaults;
  std::array<long long, 6> values{0,
                                  0,
                                  0,
                                  defaults.unresponsive.count(),
                                  defaults.browser_settles.count(),
                                  defaults.page_answer.count()};
  // The last values may be left out.
  const size_t count =
      std::min<size_t>(std::count(text.begin(), text.end(), ',') + 1, values.size());
  if (count < 3) return std::nullopt;
  size_t at = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t end = i + 1 < count ? text.find(',', at) : text.size();
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view part = text.substr(at, end - at);
    auto [stop, error] = std::from_chars(part.data(), part.data() + part.size(), values[i]);
    if (error != std::errc() || stop != part.data() + part.size()) return std::nullopt;
    if (values[i] < kShortestBound.count() || values[i] > kLongestBound.count())
      return std::nullopt;
    at = end + 1;
  }
  LoadBounds bounds{Millis{values[0]}, Millis{values[1]}, Millis{values[2]},
                    Millis{values[3]}, Millis{values[4]}, Millis{values[5]}};
  if (!(bounds.probe_after < bounds.give_up_after && bounds.give_up_after < bounds.silence))
    return std::nullopt;
  return bounds;
}

SilenceVerdict JudgeSilence(const LoadSilence& load, const LoadBounds& bounds) {
  // Once answered, only the gap since the last data counts, so a slow body that keeps arriving is
  // not given up.
  if (load.answered) {
    if (load.since_data >= bounds.silence) return GiveUp(GiveUpReason::kNoData);
    return Wait(bounds.silence - load.since_data);
  }
  if (load.since_start >= bounds.silence) return GiveUp(GiveUpReason::kNoAnswer);
  Millis next = bounds.silence - load.since_start;
  if (!load.started || !load.another_channel) return Wait(next);
  switch (load.witnesses) {
    case Witnesses::kNotAsked:
      // The caller must then move witnesses on from kNotAsked, or the next call asks again.
      if (load.since_start >= bounds.probe_after) return {SilenceStep::kAskWitnesses, {}, {}};
      // With the default bounds, 1500 ms after the start gives min(28500, 500) = 500, which lands
      // on the probe time.
      next = std::min(next, bounds.probe_after - load.since_start);
      break;
    case Witnesses::kOneAnswered:
      if (load.since_start >= bounds.give_up_after) return GiveUp(GiveUpReason::kOthersAnswer);
      next = std::min(next, bounds.give_up_after - load.since_start);
      break;
    case Witnesses::kNone:
    case Witnesses::kAsking:  // judged again when an answer comes
    case Witnesses::kNoneAnswered:
      break;
  }
  return Wait(next);
}

std::string_view GiveUpReasonText(GiveUpReason reason) {
  switch (reason) {
    case GiveUpReason::kNoAnswer:
      return "no answer within the bound";
    case GiveUpReason::kNoData:
      return "the page stopped arriving";
    case GiveUpReason::kOthersAnswer:
      return "another channel's server answers";
  }
  return "";
}

}  // namespace cobalune
