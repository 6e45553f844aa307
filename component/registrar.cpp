// The registry-script reader builds the key tree first, so that a script with a syntax
// error changes nothing; the plan is then a walk over the tree in script order.
#include "component/registrar.h"

#include <cctype>
#include <memory>

#include "platform/registry.h"

namespace corvane {

namespace {

// Expands the placeholders in a registry script, parses the result into a tree of ScriptKey nodes,
// flattens the tree into a list of RegistryAction records, and optionally carries that list out.
// Reader cuts the text into tokens, and ReadBlock and ReadValue build the tree from them by
// recursive descent. PlanRegister and PlanUnregister then walk the finished tree, so an action is
// emitted only once the whole script has parsed. RunRegistryScript adds the side effects, applying
// the list between the begin and the end of a transaction.
struct ScriptKey {
    enum Flag { kNone, kNoRemove, kForceRemove, kDelete } flag = kNone;
    std::string name;
    // Kept apart from the text because an empty default (s '') still has to be set.
    bool hasDefault = false;
    std::string defaultValue;
    // Named values and subkeys, in script order.
    std::vector<std::pair<std::string, std::string>> values;
    // Owning pointers make a node move-only, which is why finished keys and roots are moved into
    // their vectors.
    std::vector<std::unique_ptr<ScriptKey>> subkeys;
    // Ties the two vectors back into one sequence: 0, 1, 0 means values[0], subkeys[0], values[1].
    // Every push to either vector needs a matching push here, or the planners index wrongly.
    std::vector<int> order;  // 0 for the next value, 1 for the next subkey
};

// Expands in a single pass. When ok comes back false the returned text is only the part built so
// far and must not be used.
std::string Replace(std::string_view script, const RegistryReplacements& replacements, bool& ok) {
    std::string out;
    ok = true;
    for (size_t i = 0; i < script.size(); ++i) {
        if (script[i] != '%') {
            out.push_back(script[i]);
            continue;
        }
        const size_t end = script.find('%', i + 1);
        if (end == std::string_view::npos) {
            ok = false;
            return out;
        }
        // For "%MODULE%" at i = 0, end is 7 and the name is the 6 characters from 1; for "%%" the
        // name is empty.
        const std::string_view name = script.substr(i + 1, end - i - 1);
        if (name.empty()) {
            out.push_back('%');
        } else {
            bool found = false;
            for (const auto& [key, value] : replacements) {
                if (key == name) {
                    // The value goes straight to the output and is not scanned again, so a '%'
                    // inside it stays literal. Names match case-sensitively, and the first of two
                    // equal names wins.
                    out += value;
                    found = true;
                    break;
                }
            }
            if (!found) {
                ok = false;
                return out;
            }
        }
        // Resumes on the closing '%', which the loop's increment then steps over.
        i = end;
    }
    return out;
}

// Holds a view, not a copy, so the text must outlive the reader.
class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    // One token: "{", "}", "=", a quoted string (quoted set) or a bare word. False at
    // the end of the text or on an unterminated quote (bad set).
    bool Next(std::string& token, bool& quoted) {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        if (pos_ >= text_.size()) return false;
        quoted = false;
        token.clear();
        const char c = text_[pos_];
        // "{" alone opens a block; "{" followed by more opens a word such as a GUID.
        const bool word = c == '{' && pos_ + 1 < text_.size() &&
                          !std::isspace(static_cast<unsigned char>(text_[pos_ + 1]));
        if (!word && (c == '{' || c == '}' || c == '=')) {
            token.push_back(c);
            ++pos_;
            return true;
        }
        if (c == '\'') {
            quoted = true;
            ++pos_;
            while (pos_ < text_.size()) {
                if (text_[pos_] == '\'') {
                    // A doubled quote is one literal quote and the string goes on: 'it''s' gives
                    // it's.
                    if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
                        token.push_back('\'');
                        pos_ += 2;
                        continue;
                    }
                    ++pos_;
                    return true;
                }
                token.push_back(text_[pos_++]);
            }
            bad = true;
            return false;
        }
        // A bare word runs to a blank, '=' or a brace; one that starts with "{" (a GUID)
        // runs to its closing "}".
        const bool braced = c == '{';
        while (pos_ < text_.size()) {
            const char d = text_[pos_];
            if (std::isspace(static_cast<unsigned char>(d)) || d == '=' || d == '\'') break;
            if (!braced && (d == '{' || d == '}')) break;
            token.push_back(d);
            ++pos_;
            // The closing brace belongs to the word here, whereas in "Key}" the brace is left for
            // the next call to return as a token.
            if (braced && d == '}') break;
        }
        return true;
    }

    // Rewinds only the position: token and quoted are overwritten, and bad stays set if the
    // lookahead met an unterminated quote.
    bool Peek(std::string& token, bool& quoted) {
        const size_t saved = pos_;
        const bool got = Next(token, quoted);
        pos_ = saved;
        return got;
    }

    bool bad = false;

  private:
    std::string_view text_;
    size_t pos_ = 0;
};

bool IsWord(const std::string& token, bool quoted, const char* word) {
    // A quoted token is never a keyword, so a key can be called 'Delete' or 'val' by quoting it.
    if (quoted || token.size() != std::char_traits<char>::length(word)) return false;
    for (size_t i = 0; i < token.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(token[i])) !=
            std::tolower(static_cast<unsigned char>(word[i])))
            return false;
    return true;
}

// "= s 'text'" or "= d 123" after the name; the '=' has been read.
bool ReadValue(Reader& reader, std::string& value) {
    std::string type, data;
    bool quoted = false;
    if (!reader.Next(type, quoted) || quoted) return false;
    if (!reader.Next(data, quoted)) return false;
    if (IsWord(type, false, "s")) {
        if (!quoted) return false;
    } else if (IsWord(type, false, "d")) {
        // The digit loop would accept an empty string, so d '' is turned away first.
        if (data.empty()) return false;
        for (const char c : data)
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    } else {
        return false;
    }
    value = data;
    return true;
}

// The entries of a block up to its closing brace (the opening one has been read).
bool ReadBlock(Reader& reader, ScriptKey& parent) {
    std::string token;
    bool quoted = false;
    while (reader.Next(token, quoted)) {
        if (!quoted && token == "}") return true;
        if (IsWord(token, quoted, "val")) {
            std::string name, eq, value;
            if (!reader.Next(name, quoted) || (!quoted && (name == "{" || name == "}")))
                return false;
            if (!reader.Next(eq, quoted) || quoted || eq != "=") return false;
            if (!ReadValue(reader, value)) return false;
            parent.values.emplace_back(name, value);
            parent.order.push_back(0);
            continue;
        }
        auto key = std::make_unique<ScriptKey>();
        if (IsWord(token, quoted, "NoRemove") || IsWord(token, quoted, "ForceRemove") ||
            IsWord(token, quoted, "Delete")) {
            key->flag = IsWord(token, quoted, "NoRemove")      ? ScriptKey::kNoRemove
                        : IsWord(token, quoted, "ForceRemove") ? ScriptKey::kForceRemove
                                                               : ScriptKey::kDelete;
            // The token after a modifier is always the name, even if it spells a keyword:
            // "NoRemove Delete" is a key named Delete.
            if (!reader.Next(token, quoted)) return false;
        }
        if (!quoted && (token == "{" || token == "}" || token == "=")) return false;
        key->name = token;
        std::string next;
        // Both the default and the block are optional, so each is peeked at first; any other token
        // stays unread for the next turn of the loop.
        if (reader.Peek(next, quoted) && !quoted && next == "=") {
            reader.Next(next, quoted);
            if (!ReadValue(reader, key->defaultValue)) return false;
            key->hasDefault = true;
        }
        if (reader.Peek(next, quoted) && !quoted && next == "{") {
            reader.Next(next, quoted);
            if (!ReadBlock(reader, *key)) return false;
        }
        parent.subkeys.push_back(std::move(key));
        parent.order.push_back(1);
    }
    return false;  // the text ended inside the block
}

// Emits a key before its values and subkeys, so parents come ahead of their children in the plan.
void PlanRegister(const ScriptKey& key, const std::string& path,
                  std::vector<RegistryAction>& actions) {
    if (key.flag == ScriptKey::kDelete) {
        actions.push_back({RegistryAction::kDeleteKey, path, "", ""});
        return;
    }
    // The deletion must precede the create or set below, or it would wipe what registration has
    // just written.
    if (key.flag == ScriptKey::kForceRemove)
        actions.push_back({RegistryAction::kDeleteKey, path, "", ""});
    if (key.hasDefault)
        actions.push_back({RegistryAction::kSetValue, path, "", key.defaultValue});
    else
        actions.push_back({RegistryAction::kCreateKey, path, "", ""});
    size_t value = 0, subkey = 0;
    for (const int kind : key.order) {
        if (kind == 0) {
            const auto& [name, data] = key.values[value++];
            actions.push_back({RegistryAction::kSetValue, path, name, data});
        } else {
            const ScriptKey& child = *key.subkeys[subkey++];
            PlanRegister(child, path + "\\" + child.name, actions);
        }
    }
}

void PlanUnregister(const ScriptKey& key, const std::string& path,
                    std::vector<RegistryAction>& actions) {
    if (key.flag == ScriptKey::kDelete) return;
    // Deleting the key takes its subtree along, so the walk descends only through NoRemove keys.
    // In the header's sample, CLSID stays and the sole action deletes the GUID key beneath it.
    if (key.flag != ScriptKey::kNoRemove) {
        actions.push_back({RegistryAction::kDeleteKey, path, "", ""});
        return;
    }
    size_t value = 0, subkey = 0;
    for (const int kind : key.order) {
        if (kind == 0) {
            actions.push_back({RegistryAction::kDeleteValue, path, key.values[value++].first, ""});
        } else {
            const ScriptKey& child = *key.subkeys[subkey++];
            PlanUnregister(child, path + "\\" + child.name, actions);
        }
    }
}

// Makes the planned changes; false when a key cannot be written.
bool MakeChanges(const std::vector<RegistryAction>& actions) {
    // Stops at the first failed create or set; the remaining actions are not attempted.
    for (const RegistryAction& a : actions) {
        switch (a.kind) {
            case RegistryAction::kDeleteKey:
                RegistryDeleteKey(a.key);  // a missing key is no failure
                break;
            case RegistryAction::kCreateKey:
                if (!RegistryCreateKey(a.key)) return false;
                break;
            case RegistryAction::kSetValue:
                if (!RegistrySetValue(a.key, a.name, a.value)) return false;
                break;
            case RegistryAction::kDeleteValue:
                RegistryDeleteValue(a.key, a.name);
                break;
        }
    }
    return true;
}

}  // namespace

HRESULT PlanRegistryScript(std::string_view script, const RegistryReplacements& replacements,
                           bool registering, std::vector<RegistryAction>& actions) {
    // Cleared before anything can fail, so each error return leaves the list empty.
    actions.clear();
    bool replaced = false;
    // A named local because the reader views it throughout parsing.
    const std::string text = Replace(script, replacements, replaced);
    if (!replaced) return E_FAIL;
    Reader reader(text);
    std::vector<ScriptKey> roots;
    std::string token, brace;
    bool quoted = false;
    while (reader.Next(token, quoted)) {
        if (!IsWord(token, quoted, "HKCR") && !IsWord(token, quoted, "HKEY_CLASSES_ROOT"))
            return E_FAIL;
        if (!reader.Next(brace, quoted) || quoted || brace != "{") return E_FAIL;
        ScriptKey root;
        if (!ReadBlock(reader, root)) return E_FAIL;
        if (!root.values.empty()) return E_FAIL;  // the root itself holds no values
        roots.push_back(std::move(root));
    }
    // Next returns false both at the end of the text and on an unterminated quote; only this flag
    // tells them apart. A blank script passes and plans nothing.
    if (reader.bad) return E_FAIL;
    for (const ScriptKey& root : roots) {
        // Paths start at the first key below the root, so the root's own name never appears in
        // them.
        for (const auto& key : root.subkeys) {
            if (registering)
                PlanRegister(*key, key->name, actions);
            else
                PlanUnregister(*key, key->name, actions);
        }
    }
    return S_OK;
}

HRESULT RunRegistryScript(std::string_view script, const RegistryReplacements& replacements,
                          bool registering) {
    std::vector<RegistryAction> actions;
    const HRESULT hr = PlanRegistryScript(script, replacements, registering, actions);
    if (FAILED(hr)) return hr;
    RegistryBeginTransaction();
    const bool made = MakeChanges(actions);
    // Stored separately, not called inside the && below, so the transaction is ended even when a
    // change failed.
    const bool written = RegistryEndTransaction();
    return made && written ? S_OK : E_FAIL;
}

}  // namespace corvane
