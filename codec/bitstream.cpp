// The codec's one process-wide state and the exit to an operation's abort
// point. The bit operations themselves are inline in bitstream.h.
#include "codec/bitstream.h"

CodecState gCodecState;

void AbandonCodecOperation() {
    std::longjmp(gCodecState.abortPoint, 1);
}
