/*
 * Walks a template once from left to right, cuts out each action between "{{" and "}}", and splits
 * it into tokens without rendering anything. The tokens fill the sets of functions, fields and
 * declared variables, and the action's first word then opens or closes a level on a stack of
 * control structures. The first problem is stored as text in the result, and that non-empty error
 * is what stops the loops, so the sets are complete only when the error is empty.
 */
#include "template_lint.h"

#include <cctype>
#include <vector>

namespace ostrim::accounts::abi::bind::testing {
namespace {

// The cast is needed because std::isalnum is undefined for a negative char, which a byte above
// 0x7f can be.
bool identChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

const std::set<std::string>& keywords() {
  static const std::set<std::string> k{"if",       "else",  "end",   "range", "with", "define",
                                       "template", "block", "break", "continue"};
  return k;
}

class Linter {
 public:
  explicit Linter(std::string_view text) : text_(text) {}

  TemplateUse run() {
    std::size_t pos = 0;
    while (use_.error.empty()) {
      const std::size_t open = text_.find("{{", pos);
      if (open == std::string_view::npos) break;
      std::size_t at = open + 2;
      // A trim marker counts only with its blank, so "{{-5}}" keeps its minus sign and is read as
      // a number.
      if (text_.substr(at, 2) == "- ") at += 2;
      const std::size_t close = actionEnd(at);
      if (close == std::string_view::npos) {
        fail(open, "action without end");
        break;
      }
      std::string_view body = text_.substr(at, close - at);
      if (body.ends_with(" -")) body.remove_suffix(2);
      action(body, open);
      pos = close + 2;
    }
    if (use_.error.empty() && !stack_.empty()) fail(text_.size(), "unclosed " + stack_.back());
    return use_;
  }

 private:
  // The "}}" that ends the action starting at `at`, skipping quoted text.
  std::size_t actionEnd(std::size_t at) const {
    if (text_.substr(at, 2) == "/*") {
      const std::size_t end = text_.find("*/", at);
      return end == std::string_view::npos ? end : text_.find("}}", end);
    }
    for (std::size_t i = at; i + 1 < text_.size(); ++i) {
      const char c = text_[i];
      if (c == '"' || c == '`' || c == '\'') {
        i = skipQuoted(text_, i);
        // Leave before the loop's ++i, which would wrap npos to 0 and start the scan over at the
        // top of the text.
        if (i == std::string_view::npos) return i;
      } else if (c == '}' && text_[i + 1] == '}') {
        return i;
      }
    }
    return std::string_view::npos;
  }

  static std::size_t skipQuoted(std::string_view s, std::size_t i) {
    const char q = s[i];
    for (++i; i < s.size(); ++i) {
      // A backslash hides the character after it, as in "a\"b", but has no such meaning between
      // backquotes.
      if (s[i] == '\\' && q != '`') {
        ++i;
      } else if (s[i] == q) {
        return i;
      }
    }
    return std::string_view::npos;
  }

  void action(std::string_view body, std::size_t where) {
    std::size_t i = 0;
    while (i < body.size() && body[i] == ' ') ++i;
    if (body.substr(i, 2) == "/*") return;  // a comment
    bool first = true;
    std::string head;
    while (i < body.size() && use_.error.empty()) {
      const char c = body[i];
      if (c == ' ' || c == '\t' || c == '\n' || c == '(' || c == ')' || c == '|' || c == ',') {
        ++i;
        continue;
      }
      if (c == '"' || c == '`' || c == '\'') {
        const std::size_t end = skipQuoted(body, i);
        if (end == std::string_view::npos) return fail(where, "unterminated quote");
        i = end + 1;
      } else if (c == ':' && body.substr(i, 2) == ":=") {
        i += 2;
      } else if (c == '=') {
        ++i;
      } else if (c == '$') {
        std::size_t j = i + 1;
        while (j < body.size() && identChar(body[j])) ++j;
        variable(std::string(body.substr(i, j - i)), body.substr(j), where);
        i = j;
      } else if (c == '.') {
        std::size_t j = i + 1;
        while (j < body.size() && identChar(body[j])) ++j;
        if (j > i + 1) use_.fields.insert(std::string(body.substr(i + 1, j - i - 1)));
        i = j;
      } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+') {
        ++i;
        while (i < body.size() && identChar(body[i])) ++i;
      } else if (identChar(c)) {
        std::size_t j = i;
        while (j < body.size() && identChar(body[j])) ++j;
        const std::string word(body.substr(i, j - i));
        if (first) head = word;
        if (keywords().contains(word)) {
          // head is still "else" when "if" comes second, so "else if" is the one place where a
          // keyword may follow another token.
          if (!first && !(head == "else" && word == "if")) return fail(where, word + " not first");
        } else if (word != "nil" && word != "true" && word != "false") {
          use_.functions.insert(word);
        }
        // A field of a function result or variable (".X" right after) is a selector chain.
        i = j;
      } else {
        return fail(where, std::string("unexpected character ") + c);
      }
      first = false;
    }
    // An "else if" arrives here with head "else" and pushes nothing, so a whole chain of if, else
    // if and else is closed by one "end".
    structure(head, where);
  }

  void variable(const std::string& name, std::string_view rest, std::size_t where) {
    // "$x :=" or "$i, $x :=" declare; anything else must have been declared before.
    std::size_t k = 0;
    while (k < rest.size() && (rest[k] == ' ' || rest[k] == ',')) ++k;
    // In "$i, $x := .L" the text after $i begins, past the comma, with "$", and the text after $x
    // begins with ":=", so both names are declared.
    const bool declares = rest.substr(k, 2) == ":=" || rest.substr(k, 1) == "$";
    if (declares) {
      declared_.insert(name);
      return;
    }
    // A lone "$" is the data given to the template and exists without a declaration.
    if (name != "$" && !declared_.contains(name)) fail(where, "undeclared variable " + name);
  }

  void structure(const std::string& head, std::size_t where) {
    if (head == "if" || head == "range" || head == "with" || head == "define" || head == "block") {
      stack_.push_back(head);
    } else if (head == "else") {
      if (stack_.empty() || stack_.back() == "define" || stack_.back() == "block") {
        fail(where, "else outside if, range or with");
      }
    } else if (head == "end") {
      if (stack_.empty()) return fail(where, "end without start");
      stack_.pop_back();
    } else if (head == "break" || head == "continue") {
      bool inRange = false;
      // An enclosing range at any depth will do, so a break inside an if inside a range passes.
      for (const auto& s : stack_) inRange = inRange || s == "range";
      if (!inRange) fail(where, head + " outside range");
    }
  }

  void fail(std::size_t where, const std::string& what) {
    // Keep the first problem: action still calls structure after variable has failed, and that
    // call may fail too.
    if (!use_.error.empty()) return;
    std::size_t line = 1;
    for (std::size_t i = 0; i < where && i < text_.size(); ++i) line += text_[i] == '\n';
    use_.error = "line " + std::to_string(line) + ": " + what;
  }

  std::string_view text_;
  TemplateUse use_;
  std::vector<std::string> stack_;
  std::set<std::string> declared_;
};

}  // namespace

TemplateUse lintTemplate(std::string_view text) { return Linter(text).run(); }

const std::set<std::string>& dialectBuiltins() {
  static const std::set<std::string> b{"and",     "call",  "html", "index",    "slice", "js",
                                       "len",     "not",   "or",   "print",    "printf", "println",
                                       "urlquery", "eq",   "ge",   "gt",       "le",    "lt",
                                       "ne"};
  return b;
}

}  // namespace ostrim::accounts::abi::bind::testing
