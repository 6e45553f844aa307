// LHARK's method: its start. The steps are inline in lhark_decoder.h, and its block
// headers are the static-Huffman ones with a 289-symbol literal/length alphabet and a
// 6-bit position count.
#include "codec/decode/lhark_decoder.h"

namespace corvane {

void StartLharkDecoder(LHACodecContext& c) {
    c.posSymbolCount = kLharkPosSymbols;
    c.posCountWidth = kLharkPosCountWidth;
    ResetBitReader(c.bitReader);
    c.blockCodesLeft = 0;
}

}  // namespace corvane
