// Decoding a raw JM or DS stream whose size may be unknown. Without a size
// the stream tells it: the count at its last END_MARKER, after which only
// the zero fill of the last byte may follow.
#ifndef JMEXTRACT_TOOLS_JMTOOL_STREAM_DECODE_H
#define JMEXTRACT_TOOLS_JMTOOL_STREAM_DECODE_H

#include <cstdint>
#include <string>

#include "codec/decode.h"
#include "tools/jmtool/files.h"
#include "tools/jmtool/progress.h"

namespace jmtool {

// Decodes `input` (a whole stream of `variant`) into `output`, whose size
// becomes the decoded length. With `haveSize` the decoder is given `size`
// as the expected size and must produce exactly that many bytes; without
// it the size is found as above, growing the output as needed.
//
// Returns 0, ERR_DECODE (corrupt or truncated stream, wrong header, or no
// END_MARKER followed only by zero fill), ERR_SIZE_MISMATCH (with a size:
// the stream stops at a marker past it) or ERR_NO_MEMORY, with `detail`
// saying what went wrong. Shows a progress line labelled `label` when the
// input is large enough (see progress.h) and `quiet` is false.
int32_t DecodeRawStream(CodecVariant variant, const uint8_t* input, uint32_t inputLength, bool haveSize,
                        uint32_t size, Buffer* output, std::string* detail, const std::string& label, bool quiet);

}  // namespace jmtool

#endif  // JMEXTRACT_TOOLS_JMTOOL_STREAM_DECODE_H
