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

// Lengths in use: the count up to the last non-zero length.
uint32_t UsedLengths(const uint8_t* lengths, uint32_t n) {
    while (n > 0 && lengths[n - 1] == 0) --n;
    return n;
}

// The zero run starting at i (its first zero already taken): its length, i moved past it.
uint32_t MeasureZeroRun(const uint8_t* lengths, uint32_t& i, uint32_t n) {
    uint32_t run = 1;
    while (i < n && lengths[i] == 0) {
        ++i;
        ++run;
    }
    return run;
}

// The code-length code's frequencies for sending the literal/length lengths held in
// lengths: zero runs of 1 or 2 as symbol 0 each, 3..18 as symbol 1, 19 as 0 then 1, 20 and
// more as symbol 2; a length k as symbol k + 2.
void CountLengthCodeFreq(const uint8_t* lengths, uint16_t* freq) {
    std::memset(freq, 0, kCodeLengthSymbols * sizeof freq[0]);
    const uint32_t n = UsedLengths(lengths, kLitLenSymbols);
    for (uint32_t i = 0; i < n;) {
        const uint32_t k = lengths[i++];
        if (k != 0) {
            freq[k + 2] += 1;
            continue;
        }
        const uint32_t run = MeasureZeroRun(lengths, i, n);
        if (run <= 2) {
            freq[0] = static_cast<uint16_t>(freq[0] + run);
        } else if (run <= 18) {
            freq[1] += 1;
        } else if (run == 19) {
            freq[0] += 1;
            freq[1] += 1;
        } else {
            freq[2] += 1;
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
    const uint32_t n = UsedLengths(b.litLenLengths, kLitLenSymbols);
    WriteBits(w, kLitLenCountWidth, n);
    for (uint32_t i = 0; i < n;) {
        const uint32_t k = b.litLenLengths[i++];
        if (k != 0) {
            send(k + 2);
            continue;
        }
        const uint32_t run = MeasureZeroRun(b.litLenLengths, i, n);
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
    if (LimitReached(e.bitWriter)) return;
    WriteBlock(e);
    WriteBits(e.bitWriter, 7, 0);  // completes and delivers a partly filled last byte
}

namespace {

// Builds the block's three codes from litLenFreq and posFreq and writes everything before
// the entries. Returns the number of entries.
uint32_t WriteBlockHead(LHAEncoder& e) {
    LHABlockWriter& b = e.blockWriter;
    LHABitWriter& w = e.bitWriter;
    const uint32_t root =
        BuildHuffmanCode(e.huffman, kLitLenSymbols, b.litLenFreq, b.litLenLengths, b.litLenCodes);
    const uint32_t size = b.litLenFreq[root];  // the entries in the block
    WriteBits(w, kBlockCountWidth, size);
    if (root >= kLitLenSymbols) {
        CountLengthCodeFreq(b.litLenLengths, b.lengthCodeFreq);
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
    return size;
}

// Bits of the lengths of a small code (WriteSmallLengths' layout).
uint64_t SmallLengthsBits(const uint8_t* lengths, uint32_t n, uint32_t zeroRunIndex,
                          uint32_t countWidth) {
    n = UsedLengths(lengths, n);
    uint64_t bits = countWidth;
    for (uint32_t i = 0; i < n;) {
        const uint32_t k = lengths[i++];
        bits += k <= 6 ? 3 : k - 3;
        if (i == zeroRunIndex) {
            while (i < 6 && lengths[i] == 0) ++i;
            bits += 2;
        }
    }
    return bits;
}

// Lengths of an optimal code of n symbols (at most 16 bits), 0 for unused symbols and for
// a code of one symbol. Returns the number of symbols used.
uint32_t CodeLengths(LHAHuffmanBuilder& h, uint32_t n, const uint16_t* frequencies,
                     uint8_t* lengths) {
    uint16_t weights[kTreeNodes];
    uint16_t codes[kLitLenSymbols];
    std::memcpy(weights, frequencies, n * sizeof weights[0]);
    const uint32_t root = BuildHuffmanCode(h, n, weights, lengths, codes);
    return root >= n ? 2 : (frequencies[root] != 0 ? 1 : 0);
}

}  // namespace

void WriteBlock(LHAEncoder& e) {
    LHABlockWriter& b = e.blockWriter;
    LHABitWriter& w = e.bitWriter;
    const uint32_t size = WriteBlockHead(e);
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
        if (LimitReached(w)) return;
    }
    ClearCounts(b);
}

void WriteItemBlock(LHAEncoder& e, const uint32_t* items, uint32_t count) {
    LHABlockWriter& b = e.blockWriter;
    LHABitWriter& w = e.bitWriter;
    WriteBlockHead(e);
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t item = items[k];
        if (item & kItemMatch) {
            const uint32_t symbol = ((item >> 16) & 0x1FF) + kMatchSymbolBias;
            WriteCode(w, b.litLenLengths[symbol], b.litLenCodes[symbol]);
            WritePosition(e, item & 0xFFFF);
        } else {
            WriteCode(w, b.litLenLengths[item], b.litLenCodes[item]);
        }
        if (LimitReached(w)) return;
    }
    ClearCounts(b);
}

void BlockCodeLengths(LHAEncoder& e, const uint16_t* litLenFreq, const uint16_t* posFreq,
                      uint8_t* litLen, uint8_t* pos) {
    CodeLengths(e.huffman, kLitLenSymbols, litLenFreq, litLen);
    CodeLengths(e.huffman, e.blockWriter.posSymbolCount, posFreq, pos);
}

uint64_t BlockBits(LHAEncoder& e, const uint16_t* litLenFreq, const uint16_t* posFreq) {
    const uint32_t posSymbols = e.blockWriter.posSymbolCount;
    uint8_t litLen[kLitLenSymbols];
    uint8_t pos[kPosSymbolsMax];
    const uint32_t litUsed = CodeLengths(e.huffman, kLitLenSymbols, litLenFreq, litLen);
    const uint32_t posUsed = CodeLengths(e.huffman, posSymbols, posFreq, pos);

    uint64_t bits = kBlockCountWidth;
    if (litUsed >= 2) {
        uint16_t lengthFreq[2 * kCodeLengthSymbols - 1];
        CountLengthCodeFreq(litLen, lengthFreq);
        uint8_t lengthLen[kCodeLengthSymbols];
        if (CodeLengths(e.huffman, kCodeLengthSymbols, lengthFreq, lengthLen) >= 2)
            bits += SmallLengthsBits(lengthLen, kCodeLengthSymbols, kCodeLengthZeroRunIndex,
                                     kCodeLengthCountWidth);
        else
            bits += 2 * kCodeLengthCountWidth;
        bits += kLitLenCountWidth;
        for (uint32_t s = 0; s < kCodeLengthSymbols; ++s)
            bits += static_cast<uint64_t>(lengthFreq[s]) * lengthLen[s];
        // The extra bits of the zero runs: 4 for 3..19, 9 for 20 and more.
        const uint32_t n = UsedLengths(litLen, kLitLenSymbols);
        for (uint32_t i = 0; i < n;) {
            if (litLen[i++] != 0) continue;
            const uint32_t run = MeasureZeroRun(litLen, i, n);
            if (run >= 3) bits += run <= 19 ? 4 : 9;
        }
    } else {
        bits += 2 * kCodeLengthCountWidth + 2 * kLitLenCountWidth;
    }
    bits += posUsed >= 2 ? SmallLengthsBits(pos, posSymbols, kNoZeroRun, e.blockWriter.posCountWidth)
                         : 2 * e.blockWriter.posCountWidth;
    for (uint32_t s = 0; s < kLitLenSymbols; ++s)
        bits += static_cast<uint64_t>(litLenFreq[s]) * litLen[s];
    for (uint32_t c = 0; c < posSymbols; ++c)
        bits += static_cast<uint64_t>(posFreq[c]) * (pos[c] + (c >= 2 ? c - 1 : 0));
    return bits;
}

}  // namespace corvane
