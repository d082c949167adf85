#pragma once

#include "TovCore/Support/StoredText.h"

#include <QString>

namespace tov {

// Whether a chat-audio speech service is sent the vocabulary as a system message. The stored
// text is the configuration's "contextMode" value.
enum class ChatAudioContextMode { none, system };

template <>
struct StoredCases<ChatAudioContextMode> {
  static constexpr std::array cases{StoredCase{ChatAudioContextMode::none, u"不支持"},
                                    StoredCase{ChatAudioContextMode::system, u"系统消息"}};
};

// The text the settings show for a mode: its stored text, looked up in the string table.
[[nodiscard]] QString label(ChatAudioContextMode mode);

} // namespace tov
