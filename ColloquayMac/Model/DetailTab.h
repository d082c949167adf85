#pragma once

namespace tov {

// The tabs of the meeting detail, in their order.
enum class DetailTab { notes, outline, transcript, sediment };

} // namespace tov
