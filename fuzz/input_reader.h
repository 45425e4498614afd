// Structure-aware fuzz input: the targets read numbers, choices and strings from the bytes in
// order, so that a mutation of one byte changes one decision. Builds with any compiler (the
// replay programs use the normal one).
//
// Strings end at a backslash followed by any other byte; two backslashes stand for one. A string
// cut short by the end of the input is taken as it is.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velorin::fuzz {

class InputReader {
  public:
    InputReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    std::size_t remaining() const { return m_size - m_pos; }

    std::uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    bool flag() { return (byte() & 1) != 0; }

    // A number in [lo, hi], from as few bytes as the range needs.
    std::uint64_t number(std::uint64_t lo, std::uint64_t hi) {
        const std::uint64_t span = hi - lo;
        std::uint64_t value = 0;
        for (std::uint64_t reach = span; reach != 0 && remaining() > 0; reach >>= 8)
            value = (value << 8) | byte();
        return span == UINT64_MAX ? value : lo + value % (span + 1);
    }

    std::string string(std::size_t max_length) {
        std::string out;
        while (m_pos < m_size && out.size() < max_length) {
            const char c = static_cast<char>(m_data[m_pos++]);
            if (c == '\\' && m_pos < m_size) {
                const char next = static_cast<char>(m_data[m_pos++]);
                if (next != '\\')
                    break;
            }
            out += c;
        }
        return out;
    }

    std::string rest() {
        std::string out(reinterpret_cast<const char*>(m_data + m_pos), m_size - m_pos);
        m_pos = m_size;
        return out;
    }

  private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

}  // namespace velorin::fuzz
