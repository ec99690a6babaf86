#include "rulvo_rpc/types/secret_text.hpp"

#include <ostream>

namespace rulvo_rpc::types {

SecretText::~SecretText() {
    // The whole buffer, also what a move left behind in a short string's inline storage; written through a volatile
    // pointer so that the clearing is not optimised away.
    m_text.resize(m_text.capacity());
    volatile char* bytes = m_text.data();
    for (std::size_t i = 0; i < m_text.size(); ++i) bytes[i] = 0;
}

std::ostream& operator<<(std::ostream& out, const SecretText&) { return out << SecretText::mask; }

}  // namespace rulvo_rpc::types
