#include "history/HistoryText.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "history/History.h"
#include "system/Utf8.h"

namespace {

// A piece of a target that holds a secret: text[from, to).
struct Span {
    size_t from, to;
};

// The password of postgresql://user:password@host. libpq ends the credentials at the first '@'
// before the path; a password typed with a raw '@' or '/' would leave part of it unmasked there, so
// this takes the last '@' before the query instead (masking too much is harmless). A target typed
// without "://" has its credentials after its last '/' before the '@'.
std::vector<Span> CredentialSpans(const std::string& text) {
    const size_t scheme = text.find("://");
    const size_t from = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t query = text.find('?', std::min(text.find('/', from), text.size()));
    const size_t at = query == std::string::npos ? text.rfind('@') : text.rfind('@', query);
    if (at == std::string::npos || at < from) return {};
    size_t start = from;
    if (scheme == std::string::npos && at > 0) {
        const size_t slash = text.rfind('/', at - 1);
        start = slash == std::string::npos ? 0 : slash + 1;
    }
    const size_t colon = text.find(':', start);
    if (colon >= at) return {};
    return {{colon + 1, at}};
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// A key as libpq would read it, lower-cased for the comparison: %xx decoded, blanks dropped.
std::string KeyName(std::string_view key) {
    std::string name;
    for (size_t i = 0; i < key.size(); ++i) {
        if (key[i] == '%' && i + 2 < key.size() && HexValue(key[i + 1]) >= 0 && HexValue(key[i + 2]) >= 0) {
            name += static_cast<char>(HexValue(key[i + 1]) * 16 + HexValue(key[i + 2]));
            i += 2;
        } else if (key[i] != ' ' && key[i] != '\t') {
            name += key[i];
        }
    }
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

bool EndsWith(const std::string& text, std::string_view end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The values of every key ending in "password" (password, sslpassword), wherever a key may stand:
// after '?', '&', '/' or a blank, as in a URI's query or a "key=value" text typed instead. A value
// runs to the next '&' or the end, so a value typed with blanks is masked whole.
std::vector<Span> PasswordValueSpans(const std::string& text) {
    std::vector<Span> spans;
    for (size_t equals = text.find('='); equals != std::string::npos; equals = text.find('=', equals + 1)) {
        if (equals == 0) continue;
        const size_t key = text.find_last_of("?&/;= \t", equals - 1);
        const size_t start = key == std::string::npos ? 0 : key + 1;
        if (!EndsWith(KeyName(std::string_view(text).substr(start, equals - start)), "password")) continue;
        const size_t end = std::min(text.find('&', equals), text.size());
        spans.push_back({equals + 1, end});
        equals = end - 1; // the value's own '=' are no keys
    }
    return spans;
}

std::vector<Span> SecretSpans(const std::string& text) {
    std::vector<Span> spans = CredentialSpans(text);
    for (const Span& s : PasswordValueSpans(text))
        spans.push_back(s);
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.from < b.from; });
    std::vector<Span> merged;
    for (const Span& s : spans) {
        if (!merged.empty() && s.from <= merged.back().to)
            merged.back().to = std::max(merged.back().to, s.to);
        else
            merged.push_back(s);
    }
    return merged;
}

} // namespace

std::string MaskHistoryTarget(const std::string& text) {
    std::string out;
    size_t done = 0;
    for (const Span& s : SecretSpans(text)) {
        out.append(text, done, s.from - done);
        out += "***";
        done = s.to;
    }
    return out + text.substr(done);
}

bool HistoryTargetHoldsPassword(const std::string& uri) {
    return !SecretSpans(uri).empty();
}

std::string HistoryTargetName(const HistoryTarget& target) {
    return target.kind == HistoryTarget::Kind::Postgres ? MaskHistoryTarget(target.location)
                                                        : target.location;
}

std::string SqlitePathProblem(const std::string& path) {
    const bool unsafe = std::any_of(path.begin(), path.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return c == '"' || byte < 0x20 || byte == 0x7f;
    });
    if (unsafe)
        return "holds a quotation mark or a control character, which a SQLite path may not hold here; "
               "name the file by a path without them";
    // The database library's reading of a quoted value that begins with a blank goes wrong.
    if (!path.empty() && path[0] == ' ') return "begins with a blank; write the path right after sqlite:";
    return "";
}

std::string StorableHistoryText(const std::string& text) {
    return EscapedText(text, EscapeAlso::Nul);
}
