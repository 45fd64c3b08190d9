// The words, names, literals and symbols of a Jet statement, and how they are
// written back in SQLite's dialect. Both sides agree on what is quoted: text
// in ' or " (a quote written twice stands for itself), a name in [ ] or in
// backticks (a backtick written twice stands for itself). Everything the
// lexer sees outside those is a token of its own, so a comment can never
// start inside what the lexer took for a quoted value, nor a quote end early.
#pragma once

#include <vector>

#include "core/text.h"

namespace qm::dbengine {

enum class TokenKind {
  Blank,   // blanks between tokens, kept as they stand
  Word,    // a keyword, a name or a function name, unquoted
  Number,  // a number, or a literal already written for SQLite (a date)
  String,  // text: `text` holds the value, without quotes
  Name,    // a quoted name: `text` holds the name, without brackets
  Symbol,  // an operator or punctuation: ( ) , . = <> & ...
};

struct Token {
  TokenKind kind;
  Text text;
  size_t offset = 0;  // where it starts in the Jet text
};

// Fails with 3075 for an unclosed quote or a malformed date literal, 3126 for
// an unclosed bracket or backtick.
std::vector<Token> LexJetSql(TextView jet);

// The tokens as SQLite reads them: text in single quotes, names in double
// quotes; a blank goes between two tokens that would otherwise read as one
// (two words, "-" "-" which would open a comment, two quoted values).
Text WriteSqlite(const std::vector<Token>& tokens);

bool IsSqlBlank(char16_t c);
bool IsSqlWordChar(char16_t c);

}  // namespace qm::dbengine
