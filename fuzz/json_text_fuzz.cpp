// Feeds arbitrary bytes to the text reader. Besides crashes and sanitizer findings it checks two properties:
// whatever reads writes back to text that reads to the same value and the same bytes, and the held road agrees with
// the text road on every text the text road accepts (but for numbers too large to hold).

#include "fixture_records.hpp"
#include "rulvo_rpc/error.hpp"
#include "rulvo_rpc/json/codec.hpp"
#include "rulvo_rpc/types.hpp"

#include <boost/json/parse.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

namespace json = rulvo_rpc::json;

template <class T>
void check(std::string_view text) {
    const auto read = json::read_text<T>(text);
    if (!read) {
        // Every failure carries a message and a position inside the text.
        if (read.error().message.empty() || read.error().line == 0) std::abort();
        return;
    }
    const std::string written = json::to_json(*read);
    const auto again = json::read_text<T>(written);
    if (!again || !(*again == *read) || json::to_json(*again) != written) std::abort();

    // Holding converts every number, so it may refuse one that reading skipped; nothing else.
    json::TextSource src(text);
    json::Held held;
    if (!src.read_held(held) || !src.finish()) {
        if (src.error().message != "number out of range") std::abort();
        return;
    }
    const auto from_held = json::read_held<T>(held);
    if (!from_held || !(*from_held == *read)) std::abort();
}

template <class T>
void check_value(std::string_view text) {
    boost::system::error_code ec;
    const boost::json::value value = boost::json::parse(text, ec);
    if (ec) return;
    const auto read = json::read_value<T>(value);
    if (!read && read.error().message.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check<fixture::Sample>(text);
    check<fixture::Color>(text);
    check<rulvo_rpc::error::TunnelError>(text);
    check<rulvo_rpc::types::ClientInfo>(text);
    check<std::vector<std::string>>(text);
    check<rulvo_rpc::types::Event>(text);
    check<std::vector<rulvo_rpc::types::Site>>(text);
    check<rulvo_rpc::types::Settings>(text);
    check_value<fixture::Sample>(text);
    return 0;
}
