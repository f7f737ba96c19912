// The seeded wheel: random.Random(seed).randrange(37) drawn from the
// generator's 32-bit words. The interpreter's randrange(37) takes the top six
// bits of a word (getrandbits(6)) until they fall below 37; randbytes(4 * n)
// gives n words in the order they are generated, each least significant byte
// first, so the words are drawn in blocks and read here.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace rounds {

class wheel_words {
public:
    // The next number, or none when the words drawn so far are used up.
    std::optional<int> next_number() {
        while (next_ < words_.size()) {
            const std::uint32_t top_bits = words_[next_++] >> 26;
            if (top_bits < 37) return static_cast<int>(top_bits);
        }
        return std::nullopt;
    }
    // How many bytes the next block draws: small first, since most sessions are short.
    std::size_t next_block_bytes() const {
        return 4 * std::min<std::size_t>(64 << std::min<std::size_t>(blocks_, 6), 4096);
    }
    void take_block(const unsigned char* bytes, std::size_t size) {
        words_.clear();
        next_ = 0;
        for (std::size_t i = 0; i + 4 <= size; i += 4)
            words_.push_back(std::uint32_t{bytes[i]} | std::uint32_t{bytes[i + 1]} << 8 |
                             std::uint32_t{bytes[i + 2]} << 16 | std::uint32_t{bytes[i + 3]} << 24);
        ++blocks_;
    }

private:
    std::vector<std::uint32_t> words_;
    std::size_t next_ = 0;
    std::size_t blocks_ = 0;
};

}  // namespace rounds
