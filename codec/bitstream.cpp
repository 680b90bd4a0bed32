// The exit to a codec operation's abort point. The bit operations
// themselves are inline in bitstream.h; the state lives in each operation's
// own frame.
#include "codec/bitstream.h"

void AbandonCodecOperation(CodecState& s) {
    std::longjmp(s.abortPoint, 1);
}
