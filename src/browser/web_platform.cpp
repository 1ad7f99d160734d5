/*
 * Ring buffer of keystrokes: one slot stays free so that equal indices mean empty, and
 * read_keystroke relies on key_waiting first.
 */
#include "browser/web_platform.h"

namespace folio::web {

KeyCode WebPlatform::read_keystroke() {
  const KeyCode k = buffer_[head_];
  head_ = (head_ + 1) % kBufferSize;
  return k;
}

void WebPlatform::type(KeyCode k) {
  const unsigned next = (tail_ + 1) % kBufferSize;
  if (next == head_) return;
  buffer_[tail_] = k;
  tail_ = next;
}

}  // namespace folio::web
