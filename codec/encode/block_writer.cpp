// Writing one block. The three codes are rebuilt from the block's own frequencies; the
// code-length code and the position code share posLengths/posCodes one after the other
// (the first is needed only while the literal/length lengths are sent). When the bit
// writer reaches its limit, the block stops after the entry being written and nothing
// more is written: the member will be stored instead.
#include "codec/encode/block_writer.h"

#include <cstring>

namespace corvane {

namespace {

void ClearCounts(LHABlockWriter& b) {
    std::memset(b.litLenFreq, 0, kLitLenSymbols * sizeof b.litLenFreq[0]);
    std::memset(b.posFreq, 0, b.posSymbolCount * sizeof b.posFreq[0]);
}

// Literal/length lengths in use: the count up to the last non-zero length.
uint32_t UsedLitLenLengths(const LHABlockWriter& b) {
    uint32_t n = kLitLenSymbols;
    while (n > 0 && b.litLenLengths[n - 1] == 0) --n;
    return n;
}

// The zero run starting at i (its first zero already taken): its length, i moved past it.
uint32_t MeasureZeroRun(const LHABlockWriter& b, uint32_t& i, uint32_t n) {
    uint32_t run = 1;
    while (i < n && b.litLenLengths[i] == 0) {
        ++i;
        ++run;
    }
    return run;
}

void CountLengthCodeFreq(LHABlockWriter& b) {
    std::memset(b.lengthCodeFreq, 0, kCodeLengthSymbols * sizeof b.lengthCodeFreq[0]);
    const uint32_t n = UsedLitLenLengths(b);
    for (uint32_t i = 0; i < n;) {
        const uint32_t k = b.litLenLengths[i++];
        if (k != 0) {
            b.lengthCodeFreq[k + 2] += 1;
            continue;
        }
        const uint32_t run = MeasureZeroRun(b, i, n);
        if (run <= 2) {
            b.lengthCodeFreq[0] = static_cast<uint16_t>(b.lengthCodeFreq[0] + run);
        } else if (run <= 18) {
            b.lengthCodeFreq[1] += 1;
        } else if (run == 19) {
            b.lengthCodeFreq[0] += 1;
            b.lengthCodeFreq[1] += 1;
        } else {
            b.lengthCodeFreq[2] += 1;
        }
    }
}

void WritePosition(LHAEncoder& e, uint32_t offset) {
    const LHABlockWriter& b = e.blockWriter;
    const uint32_t c = OffsetBitLength(offset);
    WriteCode(e.bitWriter, b.posLengths[c], b.posCodes[c]);
    if (c >= 2) WriteBits(e.bitWriter, c - 1, offset);
}

}  // namespace

// The lengths of a small code held in posLengths: a count, then 3 bits per length up to
// 6, or length - 4 one bits and a zero for 7..16. After the length at zeroRunIndex, a
// 2-bit field says how many of the lengths at indexes 3, 4 and 5 are zero and skipped.
void WriteSmallLengths(LHAEncoder& e, uint32_t n, uint32_t zeroRunIndex, uint32_t countWidth) {
    const uint8_t* lengths = e.blockWriter.posLengths;
    LHABitWriter& w = e.bitWriter;
    while (n > 0 && lengths[n - 1] == 0) --n;
    WriteBits(w, countWidth, n);
    for (uint32_t i = 0; i < n;) {
        const uint32_t k = lengths[i++];
        if (k <= 6)
            WriteBits(w, 3, k);
        else
            WriteBits(w, k - 3, 0xFFFE);
        if (i == zeroRunIndex) {
            while (i < 6 && lengths[i] == 0) ++i;
            WriteBits(w, 2, i - 3);
        }
    }
}

void WriteLitLenLengths(LHAEncoder& e) {
    LHABlockWriter& b = e.blockWriter;
    LHABitWriter& w = e.bitWriter;
    const auto send = [&](uint32_t s) { WriteCode(w, b.posLengths[s], b.posCodes[s]); };
    const uint32_t n = UsedLitLenLengths(b);
    WriteBits(w, kLitLenCountWidth, n);
    for (uint32_t i = 0; i < n;) {
        const uint32_t k = b.litLenLengths[i++];
        if (k != 0) {
            send(k + 2);
            continue;
        }
        const uint32_t run = MeasureZeroRun(b, i, n);
        if (run <= 2) {
            for (uint32_t r = 0; r < run; ++r) send(0);
        } else if (run <= 18) {
            send(1);
            WriteBits(w, 4, run - 3);
        } else if (run == 19) {
            send(0);
            send(1);
            WriteBits(w, 4, 15);
        } else {
            send(2);
            WriteBits(w, 9, run - 20);
        }
    }
}

void StartBlockWriter(LHAEncoder& e) {
    LHABlockWriter& b = e.blockWriter;
    b.posSymbolCount = StaticPosSymbols(e.state.dictionaryBits);
    b.posCountWidth = StaticPosCountWidth(b.posSymbolCount);
    ClearCounts(b);
    b.flagMask = 0;
    b.blockPos = 0;
    ResetBitWriter(e.bitWriter);
}

void FinishBlockWriter(LHAEncoder& e) {
    if (e.bitWriter.limitReached) return;
    WriteBlock(e);
    WriteBits(e.bitWriter, 7, 0);  // completes and delivers a partly filled last byte
}

void WriteBlock(LHAEncoder& e) {
    LHABlockWriter& b = e.blockWriter;
    LHABitWriter& w = e.bitWriter;
    const uint32_t root =
        BuildHuffmanCode(e.huffman, kLitLenSymbols, b.litLenFreq, b.litLenLengths, b.litLenCodes);
    const uint32_t size = b.litLenFreq[root];  // the entries in the block
    WriteBits(w, kBlockCountWidth, size);
    if (root >= kLitLenSymbols) {
        CountLengthCodeFreq(b);
        const uint32_t r = BuildHuffmanCode(e.huffman, kCodeLengthSymbols, b.lengthCodeFreq,
                                            b.posLengths, b.posCodes);
        if (r >= kCodeLengthSymbols) {
            WriteSmallLengths(e, kCodeLengthSymbols, kCodeLengthZeroRunIndex,
                              kCodeLengthCountWidth);
        } else {
            WriteBits(w, kCodeLengthCountWidth, 0);
            WriteBits(w, kCodeLengthCountWidth, r);
        }
        WriteLitLenLengths(e);
    } else {
        WriteBits(w, kCodeLengthCountWidth, 0);
        WriteBits(w, kCodeLengthCountWidth, 0);
        WriteBits(w, kLitLenCountWidth, 0);
        WriteBits(w, kLitLenCountWidth, root);
    }

    const uint32_t r =
        BuildHuffmanCode(e.huffman, b.posSymbolCount, b.posFreq, b.posLengths, b.posCodes);
    if (r >= b.posSymbolCount) {
        WriteSmallLengths(e, b.posSymbolCount, kNoZeroRun, b.posCountWidth);
    } else {
        WriteBits(w, b.posCountWidth, 0);
        WriteBits(w, b.posCountWidth, r);
    }

    const uint8_t* p = b.blockBuffer;
    uint32_t flags = 0;
    for (uint32_t k = 0; k < size; ++k) {
        if (k % 8 == 0)
            flags = *p++;
        else
            flags = (flags << 1) & 0xFF;
        if (flags & 0x80) {
            const uint32_t symbol = *p++ + 256u;
            WriteCode(w, b.litLenLengths[symbol], b.litLenCodes[symbol]);
            const uint32_t offset = static_cast<uint32_t>(p[0]) << 8 | p[1];
            p += 2;
            WritePosition(e, offset);
        } else {
            const uint32_t symbol = *p++;
            WriteCode(w, b.litLenLengths[symbol], b.litLenCodes[symbol]);
        }
        if (w.limitReached) return;
    }
    ClearCounts(b);
}

}  // namespace corvane
