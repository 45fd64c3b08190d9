/*
 * Turns a Jet SQL statement into SQLite's dialect by cutting it into tokens, rewriting the token
 * list in a fixed series of passes and writing the list out as text again. Refusals come first,
 * while the words still stand as the query wrote them; then function names, TOP, "&" and date
 * arguments are rewritten, and the last passes only read the result to describe the select list
 * and the values that can be bound. The passes share two parallel lists, the tokens and their
 * parenthesis depths, which must keep the same length: a pass that adds tokens has to be followed
 * by a new count of depths. A construct that is not translated ends the work with an exception, so
 * no half-translated statement is returned.
 */
#include "dbengine/jet_sql.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "dbengine/jet_errors.h"
#include "dbengine/jet_functions.h"
#include "dbengine/jet_sql_tokens.h"

namespace qm::dbengine {

namespace {

// "No such token". IsWord and IsSymbol answer false for it, so their lookups can be chained
// without a test between them. Next and Previous need a real position: kNone + 1 wraps to 0, so
// Next(kNone) would start again at the first token.
constexpr size_t kNone = static_cast<size_t>(-1);

// Why each is refused. SQLite would run every one of these, or read it as a
// different operation, where Jet means something else or refuses it.
const std::vector<RefusedConstruct> kRefused = {
    {u"||", u"Jet has no || operator; join text with &", u"select code || 'x' from building"},
    {u"==", u"Jet compares with a single =", u"select * from building where code == 'P001'"},
    {u"!=", u"Jet writes 'not equal' as <>", u"select * from building where code != 'P001'"},
    {u"!", u"Jet's ! names a form's control, which a query here cannot reach",
     u"select Forms!Main!Code from building"},
    {u"<<", u"Jet has no bit shifts", u"select 1 << 2 from building"},
    {u">>", u"Jet has no bit shifts", u"select 8 >> 2 from building"},
    {u"->", u"Jet has no -> operator", u"select code->'x' from building"},
    {u"%", u"Jet has no % operator outside a text", u"select 7 % 2 from building"},
    {u"|", u"Jet has no | operator", u"select 1 | 2 from building"},
    {u"~", u"Jet has no ~ operator", u"select ~1 from building"},
    {u"^", u"powers with ^ are not translated", u"select 2 ^ 3 from building"},
    {u"\\", u"whole-number division with \\ is not translated", u"select 7 \\ 2 from building"},
    {u"Mod", u"Mod is not translated: SQLite's % truncates where Mod rounds",
     u"select 7 mod 2 from building"},
    {u"LIMIT", u"Jet has no LIMIT; write TOP n after SELECT", u"select code from building limit 2"},
    {u"GLOB", u"Jet has no GLOB; use LIKE", u"select * from building where code glob 'P*'"},
    {u"REGEXP", u"Jet has no REGEXP", u"select * from building where code regexp 'P'"},
    {u"MATCH", u"Jet has no MATCH", u"select * from building where code match 'P'"},
    {u"ESCAPE", u"Jet's LIKE has no ESCAPE; write a wildcard in brackets, [*]",
     u"select * from building where code like 'P!*' escape '!'"},
    {u"COLLATE", u"Jet has no COLLATE; text compares without letter case",
     u"select * from building order by code collate binary"},
    {u"CASE", u"Jet has no CASE; use IIf", u"select case when 1 then 2 end from building"},
    {u"CAST", u"Jet has no CAST; use CStr, CLng, CDbl or CDate",
     u"select cast(code as integer) from building"},
    {u"ISNULL", u"Jet has no ISNULL operator; use IsNull(x) or x IS NULL",
     u"select * from building where address2 isnull"},
    {u"NOTNULL", u"Jet has no NOTNULL operator; use x IS NOT NULL",
     u"select * from building where address2 notnull"},
    {u"IS", u"Jet's IS is only IS NULL and IS NOT NULL; SQLite's IS compares any values",
     u"select * from building where code is 'P001'"},
    {u"Xor", u"Xor is not translated", u"select * from building where 1 xor 0"},
    {u"Eqv", u"Eqv is not translated", u"select * from building where 1 eqv 0"},
    {u"Imp", u"Imp is not translated", u"select * from building where 1 imp 0"},
    {u"EXCEPT", u"Jet has no EXCEPT",
     u"select code from building except select code from building"},
    {u"INTERSECT", u"Jet has no INTERSECT",
     u"select code from building intersect select code from building"},
    {u"NATURAL", u"Jet has no NATURAL JOIN; name the columns with ON",
     u"select * from building natural join agent"},
    {u"USING", u"Jet has no USING; name the columns with ON",
     u"select * from building join agent using (code)"},
    {u"DISTINCTROW", u"DISTINCTROW is not translated; use DISTINCT",
     u"select distinctrow code from building"},
    {u"TRANSFORM", u"crosstab queries are not translated",
     u"transform count(*) select code from building group by code pivot agentcode"},
    {u"PARAMETERS", u"a query here has no parameters",
     u"parameters x text; select * from building"},
    {u"WITH", u"Jet has no WITH", u"with p as (select 1) select * from p"},
    {u"PRAGMA", u"a query reads tables, it does not set up the engine",
     u"pragma table_info(building)"},
    {u"EXPLAIN", u"Jet has no EXPLAIN", u"explain select * from building"},
    {u"VALUES", u"Jet has no VALUES list to select from", u"values (1, 2)"},
    {u"X'...'", u"SQLite reads X followed by a text as bytes", u"select X'41' from building"},
    {u"0x", u"Jet writes hexadecimal numbers &H..., SQLite 0x...", u"select 0x10 from building"},
    {u"TOP n PERCENT", u"TOP with PERCENT is not translated",
     u"select top 10 percent code from building"},
    {u"TOP in a subquery", u"TOP is translated only in the outer SELECT",
     u"select * from building where code in (select top 1 code from building)"},
    {u"TOP with UNION", u"TOP is not translated in a UNION",
     u"select top 1 code from building union select code from agent"},
    {u"TOP without a whole number", u"TOP takes a whole number of rows from 1 up",
     u"select top 0 code from building"},
    {u"Min or Max of several values",
     u"SQLite's Min and Max of several values choose among them; Jet's take one column",
     u"select min(1, 2) from building"},
};

// Compares exactly, letter case included, so the caller passes the table's own spelling ("LIMIT",
// not "limit"); RefusedName finds that spelling for a word.
const RefusedConstruct& Entry(TextView construct) {
  for (const RefusedConstruct& entry : kRefused)
    if (construct == entry.construct) return entry;
  return kRefused.front();
}

// Being noreturn, it lets callers go on using what they have just tested: TakeTop reads the token
// after TOP without a second check, because a missing one has already thrown here.
[[noreturn]] void Refuse(TextView construct) {
  const RefusedConstruct& entry = Entry(construct);
  throw JetError(jet::kSyntaxInExpression, u"Syntax error in query expression: " +
                                               Text(entry.construct) + u" is not taken (" +
                                               entry.reason + u").");
}

// Words that are never a function's name, though a "(" follows them.
constexpr TextView kNotFunctions[] = {
    u"select", u"from",    u"where",   u"and",   u"or",     u"not",   u"in",    u"exists",
    u"on",     u"join",    u"as",      u"by",    u"having", u"union", u"all",   u"distinct",
    u"is",     u"like",    u"between", u"then",  u"else",   u"when",  u"into",  u"set",
    u"top",    u"percent", u"order",   u"group", u"inner",  u"outer", u"cross", u"full",
    u"null",   u"end",     u"asc",     u"desc",  u"values", u"using", u"over",  u"database"};

// Functions that read the same in both dialects.
constexpr TextView kSharedFunctions[] = {u"count", u"sum", u"avg", u"min", u"max", u"abs"};

// Words that end an operand of "&": everything of lower precedence, and the
// clauses around an expression.
constexpr TextView kOperandEnds[] = {
    u"and",   u"or",    u"not",   u"like",  u"between", u"is",     u"in",       u"select",
    u"from",  u"where", u"group", u"order", u"by",      u"having", u"on",       u"join",
    u"inner", u"outer", u"cross", u"as",    u"union",   u"all",    u"distinct", u"when",
    u"then",  u"else",  u"end",   u"asc",   u"desc",    u"top",    u"exists"};

// Symbols that end an operand of "&".
constexpr TextView kOperandEndSymbols[] = {u",", u"=", u"<>", u"<", u">", u"<=", u">="};

// What makes an expression a condition, whose value is True or False.
constexpr TextView kComparisons[] = {u"=", u"<>", u"<", u">", u"<=", u">="};
// "and", "or" and "not" count too, since their result is a truth value whatever their operands
// are.
constexpr TextView kConditions[] = {u"like", u"is",  u"between", u"in",
                                    u"not",  u"and", u"or",      u"exists"};

// Spelled exactly as in kRefused, because RefuseForeign hands the token's text straight to Refuse.
// A symbol added here needs its entry there as well.
constexpr TextView kRefusedSymbols[] = {u"||", u"==", u"!=", u"!", u"<<", u">>",
                                        u"->", u"%",  u"|",  u"~", u"^",  u"\\"};

// Matched without letter case, then brought to the spelling in kRefused by RefusedName; a word
// added here needs its entry there. IS is left out because IS NULL is allowed, and RefuseForeignIs
// decides about it.
constexpr TextView kRefusedWords[] = {
    u"Mod",    u"LIMIT",     u"GLOB",    u"REGEXP",  u"MATCH",       u"ESCAPE",    u"COLLATE",
    u"CASE",   u"CAST",      u"ISNULL",  u"NOTNULL", u"Xor",         u"Eqv",       u"Imp",
    u"EXCEPT", u"INTERSECT", u"NATURAL", u"USING",   u"DISTINCTROW", u"TRANSFORM", u"PARAMETERS"};

// Refused only where a statement begins: elsewhere they may be names.
constexpr TextView kRefusedFirstWords[] = {u"WITH", u"PRAGMA", u"EXPLAIN", u"VALUES"};

// The length of the list is deduced from the array, so a list can grow without a count to keep in
// step.
template <size_t N>
bool OneOf(TextView word, const TextView (&words)[N]) {
  for (TextView candidate : words)
    if (EqualsNoCase(word, candidate)) return true;
  return false;
}

// Works on one statement and is used once: Run rewrites the tokens in place, so a second Run would
// start from text already translated.
class Translator {
 public:
  // The set of date columns is kept by reference and must outlive the translator.
  Translator(TextView jet, const std::set<Text>& dateColumns)
      : t_(LexJetSql(jet)), dateColumns_(dateColumns) {}

  // The order matters. Depths comes first because the truncation after ";" and the search for a
  // closing ")" rely on it. Functions precedes TakeTop, so the ORDER BY terms carry the registered
  // names. ColumnArguments needs those names too, and follows the "&" pass so that operands of the
  // join function are looked at like other arguments. Shapes, CutAtFrom and Bindable read the
  // final tokens.
  JetStatement Run() {
    JetStatement statement;
    Depths();
    RefuseForeign();
    RefuseSecondStatement();
    YesNoLiterals();
    RefuseEmptyLists();
    Functions();
    statement.top = TakeTop();
    if (HasSymbol(u"&")) {
      // The new list is built complete from the old one and then replaces it. Its positions
      // differ, so the depths are counted again.
      t_ = Concatenations(0, t_.size());
      Depths();
    }
    ColumnArguments(statement);
    Shapes(statement);
    statement.sql = WriteSqlite(t_);
    // Done after ColumnArguments, so that the two halves contain the date markers as the whole
    // statement does.
    if (statement.top) CutAtFrom(*statement.top);
    // Last, because it looks at the TOP and the column arguments already stored in the statement.
    statement.bindable = Bindable(statement);
    return statement;
  }

 private:
  bool HasSymbol(TextView symbol) const {
    for (size_t i = 0; i < t_.size(); ++i)
      if (IsSymbol(i, symbol)) return true;
    return false;
  }

  // Matches unquoted words alone: a quoted name or a text that happens to read "from" is a token
  // of another kind and is never taken for the keyword.
  bool IsWord(size_t i, TextView word) const {
    return i != kNone && t_[i].kind == TokenKind::Word && EqualsNoCase(t_[i].text, word);
  }
  bool IsSymbol(size_t i, TextView symbol) const {
    return i != kNone && t_[i].kind == TokenKind::Symbol && t_[i].text == symbol;
  }

  // Looks strictly after i and skips blanks, so "Left (x" and "Left(x" read the same to the
  // passes.
  size_t Next(size_t i) const {
    for (size_t j = i + 1; j < t_.size(); ++j)
      if (t_[j].kind != TokenKind::Blank) return j;
    return kNone;
  }
  // Looks strictly before i. Previous(0) is kNone, and Previous(t_.size()) is the last token that
  // is not blank, which ItemEnd uses for an item that ends with the statement.
  size_t Previous(size_t i) const {
    for (size_t j = i; j-- > 0;)
      if (t_[j].kind != TokenKind::Blank) return j;
    return kNone;
  }
  // Token 0 needs its own test because Next(0) begins at token 1.
  size_t First() const {
    if (t_.empty()) return kNone;
    return t_[0].kind == TokenKind::Blank ? Next(0) : 0;
  }

  // A word after a "." is a column of a table, not a keyword: t.true, p.mod.
  bool Qualified(size_t i) const { return IsSymbol(Previous(i), u"."); }

  // The parenthesis depth of each token: "(" and ")" count as the outer level.
  void Depths() {
    depth_.assign(t_.size(), 0);
    int depth = 0;
    for (size_t i = 0; i < t_.size(); ++i) {
      // Lowered before the depth is stored and raised after it, which puts both parentheses on the
      // outer level: in "f(a)" the depths are 0, 0, 1, 0. A stray ")" leaves the depth at 0, so
      // what follows it still counts as the outer level.
      if (IsSymbol(i, u")") && depth > 0) --depth;
      depth_[i] = depth;
      if (IsSymbol(i, u"(")) ++depth;
    }
  }

  // The ")" that closes the "(" at i, or kNone.
  size_t Closing(size_t open) const {
    // The first ")" on the level of the "(" is its partner, since pairs in between lie deeper. In
    // "f(g(x))" the first ")" has depth 1 and is passed over for the outer "(", whose own has
    // depth 0.
    for (size_t j = open + 1; j < t_.size(); ++j)
      if (IsSymbol(j, u")") && depth_[j] == depth_[open]) return j;
    return kNone;
  }

  // Goes through the tokens before any is rewritten, so a refusal concerns what the query says and
  // not what a later pass puts in.
  void RefuseForeign() {
    const size_t first = First();
    for (size_t i = 0; i < t_.size(); ++i) {
      const Token& token = t_[i];
      if (token.kind == TokenKind::Symbol && OneOf(token.text, kRefusedSymbols)) Refuse(token.text);
      // Relies on the tokenizer keeping "0x10" together as one number. A plain "0" has one
      // character and passes.
      if (token.kind == TokenKind::Number && token.text.size() > 1 && token.text[0] == u'0' &&
          (token.text[1] == u'x' || token.text[1] == u'X'))
        Refuse(u"0x");
      if (token.kind != TokenKind::Word || Qualified(i)) continue;
      // A word can be both refused and a function: "IsNull(x)" is a call and goes on, while "x
      // isnull" is the operator and is refused. The "(" and the list of functions tell them apart.
      const bool call = IsSymbol(Next(i), u"(") && FindJetFunction(token.text) != nullptr;
      if (!call && OneOf(token.text, kRefusedWords)) Refuse(RefusedName(token.text));
      if (i == first && OneOf(token.text, kRefusedFirstWords)) Refuse(RefusedName(token.text));
      if (EqualsNoCase(token.text, u"is")) RefuseForeignIs(i);
      // Tests the very next token and not Next(i), because SQLite reads bytes only when the quote
      // follows the X directly.
      if ((token.text == u"x" || token.text == u"X") && i + 1 < t_.size() &&
          t_[i + 1].kind == TokenKind::String)
        Refuse(u"X'...'");
    }
  }

  // A ";" ends the statement: only blanks and further ";" may follow. It is
  // dropped.
  void RefuseSecondStatement() {
    // A ";" inside a text or a quoted name belongs to that token and does not count. "select 1;;"
    // is cut to "select 1", while "select 1; select 2" throws.
    for (size_t i = 0; i < t_.size(); ++i) {
      if (!IsSymbol(i, u";")) continue;
      for (size_t j = i + 1; j < t_.size(); ++j) {
        if (t_[j].kind != TokenKind::Blank && !IsSymbol(j, u";"))
          throw JetError(jet::kCharactersAfterEnd, u"Characters found after end of SQL statement.");
      }
      // Both lists are cut at the same place, so the depths of what remains stay right without a
      // new count.
      t_.resize(i);
      depth_.resize(i);
      return;
    }
  }

  // Bridges the two ways of comparing: the query's "limit" is found without letter case and
  // returned as "LIMIT", which Entry can then match exactly.
  static TextView RefusedName(TextView word) {
    for (const RefusedConstruct& entry : kRefused)
      if (EqualsNoCase(word, entry.construct)) return entry.construct;
    return word;
  }

  // IS NULL and IS NOT NULL mean the same in both.
  void RefuseForeignIs(size_t i) {
    // For "x is not null" this steps from IS to NOT to NULL. When nothing follows IS, next is
    // kNone, the test for NULL fails and the statement is refused.
    size_t next = Next(i);
    if (IsWord(next, u"not")) next = Next(next);
    if (!IsWord(next, u"null")) Refuse(u"IS");
  }

  // Jet's True is -1, SQLite's would be 1.
  void YesNoLiterals() {
    // Replaces one token by one, so positions and depths hold. A column such as t.true keeps its
    // name because it is qualified.
    for (size_t i = 0; i < t_.size(); ++i) {
      if (t_[i].kind != TokenKind::Word || Qualified(i)) continue;
      if (EqualsNoCase(t_[i].text, u"true")) t_[i] = {TokenKind::Number, u"-1", t_[i].offset};
      if (EqualsNoCase(t_[i].text, u"false")) t_[i] = {TokenKind::Number, u"0", t_[i].offset};
    }
  }

  // SQLite takes "x in ()" as false for every row; Jet refuses the statement.
  void RefuseEmptyLists() {
    for (size_t i = 0; i < t_.size(); ++i) {
      if (!IsWord(i, u"in") || Qualified(i)) continue;
      // Next passes over blanks, so "in ( )" is caught as well as "in ()". A list with anything in
      // it, a subquery included, goes on.
      const size_t open = Next(i);
      if (!IsSymbol(open, u"(")) continue;
      const size_t close = Next(open);
      if (!IsSymbol(close, u")")) continue;
      throw JetError(jet::kSyntaxInExpression, u"Syntax error in query expression '" + t_[i].text +
                                                   u" ()': the value list is empty.");
    }
  }

  // The arguments between the "(" at open and its ")": 0 for none.
  int ArgumentCount(size_t open) const {
    const size_t close = Closing(open);
    // Functions takes -1 as "unknown" and skips its check of the number of arguments.
    if (close == kNone) return -1;  // SQLite reports the unclosed call
    if (Next(open) == close) return 0;
    int count = 1;
    // Commas one level below the "(" separate this call's arguments; deeper ones belong to calls
    // inside it. "f(a, g(b, c))" has one comma at depth 1 and one at depth 2, so f has 2
    // arguments.
    for (size_t j = open + 1; j < close; ++j)
      if (IsSymbol(j, u",") && depth_[j] == depth_[open] + 1) ++count;
    return count;
  }

  // Every unquoted word before a "(" must be a Jet function, a shared function or a keyword from
  // kNotFunctions. Anything else throws, so that a function only SQLite knows is not run by
  // accident. After INTO or TABLE the "(" opens a list of columns, and the word before it is a
  // table's name.
  void Functions() {
    for (size_t i = 0; i < t_.size(); ++i) {
      if (t_[i].kind != TokenKind::Word || Qualified(i)) continue;
      const size_t open = Next(i);
      if (!IsSymbol(open, u"(") || OneOf(t_[i].text, kNotFunctions) ||
          IsWord(Previous(i), u"into") || IsWord(Previous(i), u"table"))
        continue;
      const int arguments = ArgumentCount(open);
      if (const JetFunction* function = FindJetFunction(t_[i].text)) {
        if (arguments >= 0 &&
            (arguments < function->fewestArguments || arguments > function->mostArguments)) {
          throw JetError(jet::kSyntaxInExpression,
                         u"Wrong number of arguments used with function in query expression '" +
                             t_[i].text + u"'.");
        }
        // Changes the text alone and leaves the token in place. From here on the "jet_" prefix is
        // how ColumnArguments and ShapeOf recognise such a call.
        t_[i].text = RegisteredName(*function);
      } else if (OneOf(t_[i].text, kSharedFunctions)) {
        // With one argument Min and Max are aggregates in SQLite too; with two or more SQLite
        // picks among the values of one row.
        const bool choice = EqualsNoCase(t_[i].text, u"min") || EqualsNoCase(t_[i].text, u"max");
        if (choice && arguments > 1) Refuse(u"Min or Max of several values");
      } else {
        throw JetError(jet::kUndefinedFunction,
                       u"Undefined function '" + t_[i].text + u"' in expression.");
      }
    }
  }

  // SELECT [DISTINCT | ALL] TOP n: the words taken out, the count kept.
  std::optional<TopRows> TakeTop() {
    std::optional<TopRows> top;
    for (size_t i = 0; i < t_.size(); ++i) {
      if (!IsWord(i, u"top") || Qualified(i)) continue;
      // TOP is the keyword only right after SELECT, or after SELECT DISTINCT or SELECT ALL.
      // Elsewhere it may be a column's name and is left alone.
      size_t before = Previous(i);
      if (IsWord(before, u"distinct") || IsWord(before, u"all")) before = Previous(before);
      if (!IsWord(before, u"select")) continue;
      // A second TOP on the outer level is refused with the same message as one inside
      // parentheses.
      if (depth_[i] > 0 || top) Refuse(u"TOP in a subquery");
      const size_t number = Next(i);
      if (number == kNone || t_[number].kind != TokenKind::Number)
        Refuse(u"TOP without a whole number");
      int64_t count = 0;
      const std::string digits = ToUtf8(t_[number].text);
      auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
      // The whole token must be used up: "1.5" stops at the point and is refused, as are 0 and a
      // number too large for 64 bits.
      if (error != std::errc() || end != digits.data() + digits.size() || count < 1)
        Refuse(u"TOP without a whole number");
      if (IsWord(Next(number), u"percent")) Refuse(u"TOP n PERCENT");
      top = TopRows{count, {}};
      // The two tokens become empty blanks and are not erased, which keeps the positions, and so
      // the depths, valid for the passes that follow.
      t_[i] = {TokenKind::Blank, u"", t_[i].offset};
      t_[number] = {TokenKind::Blank, u"", t_[number].offset};
    }
    if (!top) return top;
    for (size_t i = 0; i < t_.size(); ++i) {
      if (IsWord(i, u"union") && depth_[i] == 0) Refuse(u"TOP with UNION");
      // Depth 0 keeps out the ORDER BY of a subquery. OrderTerms starts right behind BY.
      if (IsWord(i, u"order") && depth_[i] == 0 && IsWord(Next(i), u"by"))
        top->orderBy = OrderTerms(Next(i) + 1);
    }
    return top;
  }

  // Splits the translated statement before its outer FROM: the head is all up to it, the tail
  // begins with FROM. With SELECT DISTINCT, or without an outer FROM, both halves stay empty.
  void CutAtFrom(TopRows& top) const {
    size_t select = kNone;
    for (size_t i = 0; i < t_.size() && select == kNone; ++i)
      if (IsWord(i, u"select") && depth_[i] == 0) select = i;
    if (select == kNone || IsWord(Next(select), u"distinct")) return;
    for (size_t i = select; i < t_.size(); ++i) {
      if (IsWord(i, u"from") && depth_[i] == 0) {
        top.head = WriteSqlite(Slice(0, i));
        top.tail = WriteSqlite(Slice(i, t_.size()));
        return;
      }
    }
  }

  // Each term of ORDER BY, without ASC or DESC.
  std::vector<Text> OrderTerms(size_t from) const {
    std::vector<Text> terms;
    std::vector<Token> term;
    // Strips blanks and ASC or DESC from the end until something else is reached, so "code desc "
    // leaves "code".
    auto finish = [&] {
      while (!term.empty() &&
             (term.back().kind == TokenKind::Blank ||
              (term.back().kind == TokenKind::Word && (EqualsNoCase(term.back().text, u"asc") ||
                                                       EqualsNoCase(term.back().text, u"desc")))))
        term.pop_back();
      terms.push_back(WriteSqlite(term));
      term.clear();
    };
    // Reads to the end of the statement, taking ORDER BY as its last clause. Commas inside a call
    // do not split: "f(a, b) desc, c" gives the terms "f(a, b)" and "c".
    for (size_t j = from; j < t_.size(); ++j) {
      if (IsSymbol(j, u",") && depth_[j] == 0) {
        finish();
      } else if (term.empty() && t_[j].kind == TokenKind::Blank) {
        continue;
      } else {
        term.push_back(t_[j]);
      }
    }
    // No comma follows the last term, so it has to be closed here.
    finish();
    return terms;
  }

  // ---- "&" ----

  bool EndsOperand(size_t i) const {
    // A qualified word does not end an operand: in "t.end & 'x'" the word is a column.
    const Token& token = t_[i];
    if (token.kind == TokenKind::Symbol) return OneOf(token.text, kOperandEndSymbols);
    return token.kind == TokenKind::Word && !Qualified(i) && OneOf(token.text, kOperandEnds);
  }

  // Says nothing about keywords, which are words too; Concatenations asks EndsOperand first, so
  // they do not get this far there.
  bool IsValue(size_t i) const {
    const TokenKind kind = t_[i].kind;
    return kind == TokenKind::Word || kind == TokenKind::Number || kind == TokenKind::String ||
           kind == TokenKind::Name;
  }

  // The tokens from begin to end, one parenthesis level, with each run of
  // operands joined by "&" written as one call of the join function. "&"
  // binds less tightly than + - * / and more than comparisons, so an operand
  // runs to the next "&", comparison, keyword or comma; two values side by
  // side (an alias without AS) end it too.
  std::vector<Token> Concatenations(size_t begin, size_t end) const {
    // For "a & b = c" the operands a and b are gathered until "=", then written as "jet_concat(a,
    // b)", and "= c" follows. Text without "&" is copied as it is.
    std::vector<Token> out;
    // There is at least one operand at all times, if an empty one, because the code below uses
    // front() and back() without a test; flush restores that state.
    std::vector<std::vector<Token>> operands(1);
    bool joined = false;
    size_t lastValue = kNone;  // the latest value or ")" of this operand
    auto flush = [&] {
      if (joined) {
        // Blanks around the run stay outside the call.
        std::vector<Token> lead, trail;
        while (!operands.front().empty() && operands.front().front().kind == TokenKind::Blank) {
          lead.push_back(operands.front().front());
          operands.front().erase(operands.front().begin());
        }
        while (!operands.back().empty() && operands.back().back().kind == TokenKind::Blank) {
          trail.insert(trail.begin(), operands.back().back());
          operands.back().pop_back();
        }
        out.insert(out.end(), lead.begin(), lead.end());
        // Tokens made here have no place in the source and get offset 0. That does no harm to
        // Bindable, which reads the offsets of quoted texts alone, and those are moved here with
        // their own.
        out.push_back({TokenKind::Word, kConcatFunction, 0});
        out.push_back({TokenKind::Symbol, u"(", 0});
        for (size_t k = 0; k < operands.size(); ++k) {
          std::vector<Token>& operand = operands[k];
          while (!operand.empty() && operand.front().kind == TokenKind::Blank)
            operand.erase(operand.begin());
          while (!operand.empty() && operand.back().kind == TokenKind::Blank) operand.pop_back();
          // "a & and b", "a & not b": what the operand would be is not one.
          if (operand.empty())
            throw JetError(jet::kSyntaxInExpression,
                           u"Syntax error (missing operand) in query expression: an operand of "
                           u"& is missing or begins with a keyword.");
          if (k > 0) {
            out.push_back({TokenKind::Symbol, u",", 0});
            out.push_back({TokenKind::Blank, u" ", 0});
          }
          out.insert(out.end(), operand.begin(), operand.end());
        }
        out.push_back({TokenKind::Symbol, u")", 0});
        out.insert(out.end(), trail.begin(), trail.end());
      } else {
        out.insert(out.end(), operands[0].begin(), operands[0].end());
      }
      operands.assign(1, {});
      joined = false;
      lastValue = kNone;
    };
    for (size_t i = begin; i < end; ++i) {
      const Token& token = t_[i];
      if (token.kind == TokenKind::Blank) {
        operands.back().push_back(token);
        continue;
      }
      if (IsSymbol(i, u"&")) {
        operands.emplace_back();
        joined = true;
        // Forgets the value before "&", or the next operand would look like an alias standing
        // beside it.
        lastValue = kNone;
        continue;
      }
      if (EndsOperand(i)) {
        // The run is written before the token that ended it, which then stays outside the call.
        flush();
        out.push_back(token);
        continue;
      }
      const bool startsValue = IsValue(i) || IsSymbol(i, u"(");
      // A "(" right after a word opens that word's arguments and belongs to the same operand.
      // After a number, a text or a ")" it would start a new value.
      const bool call =
          IsSymbol(i, u"(") && lastValue != kNone && t_[lastValue].kind == TokenKind::Word;
      // In "a & b total" the word total follows the value b with no operator between, so the call
      // is closed first: "jet_concat(a, b) total".
      if (startsValue && lastValue != kNone && !call) flush();  // an alias
      if (IsSymbol(i, u"(")) {
        const size_t close = Closing(i);
        const size_t stop = close == kNone ? end : close;
        operands.back().push_back(token);
        // The inside of the parentheses is a run of its own: "(a & b) & c" becomes
        // "jet_concat((jet_concat(a, b)), c)". Without a closing ")" the inside reaches to the end
        // of the range and none is added.
        std::vector<Token> inner = Concatenations(i + 1, stop);
        operands.back().insert(operands.back().end(), inner.begin(), inner.end());
        if (close != kNone) operands.back().push_back(t_[close]);
        // Set to the ")" itself; the loop's own step then moves past it.
        i = stop;
        lastValue = close;
        continue;
      }
      operands.back().push_back(token);
      // An operator or a "." clears the latest value, so the b in "a + b" or "t.b" continues the
      // operand and is not taken for an alias.
      lastValue = IsValue(i) ? i : kNone;
    }
    flush();
    return out;
  }

  // ---- result types ----

  // A column reference: a name, or names joined by ".".
  bool IsColumnReference(size_t from, size_t to) const {
    // Names and points must alternate, beginning and ending with a name: "t.code" passes, while
    // "t.", "distinct code" and an empty range do not.
    bool expectName = true;
    for (size_t j = from; j < to; ++j) {
      if (t_[j].kind == TokenKind::Blank) continue;
      const bool name = t_[j].kind == TokenKind::Word || t_[j].kind == TokenKind::Name;
      if (expectName != name) return false;
      if (!name && !IsSymbol(j, u".")) return false;
      expectName = !expectName;
    }
    return !expectName;
  }

  std::vector<Token> Slice(size_t from, size_t to) const {
    return std::vector<Token>(t_.begin() + static_cast<ptrdiff_t>(from),
                              t_.begin() + static_cast<ptrdiff_t>(to));
  }

  // An item whose value is a comparison or a condition: "a > b", "x like 'P*'".
  bool IsComparison(size_t from, size_t to) const {
    // Looks at the level of the first token alone, so a comparison inside a call, as in "iif(a >
    // b, 1, 2)", does not make the whole item a condition.
    const int level = from < to ? depth_[from] : 0;
    for (size_t j = from; j < to; ++j) {
      if (depth_[j] != level) continue;
      const Token& token = t_[j];
      if (token.kind == TokenKind::Symbol && OneOf(token.text, kComparisons)) return true;
      if (token.kind == TokenKind::Word && !Qualified(j) && OneOf(token.text, kConditions))
        return true;
    }
    return false;
  }

  // Leaves the shape at its default when the item is not plainly a condition or one single call,
  // so an item it cannot judge gets no kind.
  ResultShape ShapeOf(size_t from, size_t to) const {
    ResultShape shape;
    if (IsComparison(from, to)) {
      shape.kind = ColumnKind::Boolean;  // SQLite's 1 is Jet's True, -1
      return shape;
    }
    // An item after a comma usually begins with a blank, since its range starts right behind the
    // comma.
    const size_t head = from < to && t_[from].kind == TokenKind::Blank ? Next(from) : from;
    if (head == kNone || head >= to || t_[head].kind != TokenKind::Word) return shape;
    const size_t open = Next(head);
    if (!IsSymbol(open, u"(")) return shape;
    const size_t close = Closing(open);
    // The call must be the whole item: in "jet_left(a, 1) + b" a token follows the ")" and the
    // kind stays open. When nothing follows at all, Next gives kNone, which is the largest size_t
    // and so never below to.
    if (close == kNone || close >= to || Next(close) < to) return shape;
    const Text name = FoldCase(t_[head].text);
    // A call of one of Jet's functions, by the name the translation gave it.
    constexpr TextView kPrefix = u"jet_";
    if (name.starts_with(kPrefix)) {
      const JetFunction* function = FindJetFunction(TextView(name).substr(kPrefix.size()));
      // The name must survive the way back to Jet's spelling and out again, so a word that merely
      // begins with "jet_" gets no kind.
      if (function != nullptr && name == RegisteredName(*function)) shape.kind = function->result;
    }
    const bool choice = name == u"min" || name == u"max";
    const bool sum = name == u"sum" || name == u"avg";
    // Min, Max, Sum and Avg of a plain column name that column as the argument; sumOf sets Sum and
    // Avg apart. "sum(a + b)" names none.
    if ((choice || sum) && IsColumnReference(open + 1, close)) {
      shape.argument = WriteSqlite(Slice(open + 1, close));
      shape.sumOf = sum;
    }
    return shape;
  }

  // The select list of the outer SELECT, item by item, and its FROM clause.
  void Shapes(JetStatement& statement) const {
    size_t select = kNone;
    for (size_t i = 0; i < t_.size() && select == kNone; ++i)
      if (IsWord(i, u"select") && depth_[i] == 0) select = i;
    if (select == kNone) return;
    size_t start = Next(select);
    if (IsWord(start, u"distinct") || IsWord(start, u"all")) start = Next(start);
    if (start == kNone) return;
    std::vector<ResultShape> shapes;
    size_t from = kNone;
    for (size_t j = start; j < t_.size(); ++j) {
      // Commas and FROM inside parentheses belong to a call or a subquery.
      if (depth_[j] != 0) continue;
      const bool comma = IsSymbol(j, u",");
      const bool end = IsWord(j, u"from");
      // The star of count(*) has depth 1 and is not seen here. Any star on the outer level, "t.*"
      // or a product, returns with shapes, from and rest unset too.
      if (IsSymbol(j, u"*")) {  // the columns are not item by item
        statement.items.clear();
        return;
      }
      if (!comma && !end) continue;
      // Shapes and items grow together, so the same index in both means the same column.
      shapes.push_back(ShapeOf(start, ItemEnd(start, j)));
      statement.items.push_back(WriteSqlite(Slice(start, ItemEnd(start, j))));
      start = j + 1;
      if (end) {
        from = j;
        break;
      }
    }
    // The last item runs to the end of the statement, and from and rest stay empty.
    if (from == kNone) {
      shapes.push_back(ShapeOf(start, ItemEnd(start, t_.size())));  // a SELECT without FROM
      statement.items.push_back(WriteSqlite(Slice(start, ItemEnd(start, t_.size()))));
      statement.shapes = std::move(shapes);
      return;
    }
    // For "select a from t where b = 1" the FROM clause is "from t", while rest goes on to the
    // end, "from t where b = 1".
    size_t fromEnd = t_.size();
    for (size_t j = from + 1; j < t_.size(); ++j) {
      if (depth_[j] == 0 && (IsWord(j, u"where") || IsWord(j, u"group") || IsWord(j, u"order") ||
                             IsWord(j, u"having") || IsWord(j, u"union"))) {
        fromEnd = j;
        break;
      }
    }
    statement.shapes = std::move(shapes);
    statement.from = WriteSqlite(Slice(from, fromEnd));
    statement.rest = WriteSqlite(Slice(from, t_.size()));
  }

  // Where an item's expression ends: before "AS alias" or a bare alias.
  size_t ItemEnd(size_t start, size_t end) const {
    // For "count(*) as n" the token before n is AS, and the item ends there. For "count(*) n" it
    // is a ")", so n is an alias. In "a + b" and "t.code" an operator or a point stands before the
    // last name, and the range is left whole.
    size_t last = Previous(end);
    // The item is empty or blank, and Previous has gone back past its start.
    if (last == kNone || last < start) return end;
    const size_t before = Previous(last);
    if (IsWord(before, u"as")) return before;
    const bool aliasName = t_[last].kind == TokenKind::Word || t_[last].kind == TokenKind::Name;
    if (aliasName && before != kNone && before >= start &&
        (IsValue(before) || IsSymbol(before, u")")) && !IsSymbol(Previous(last), u"."))
      return last;
    return end;
  }

  // The column an argument's date comes from: a column reference, or Min or
  // Max of one.
  std::optional<Text> DateCandidate(size_t first, size_t last) const {
    // Expects a range already trimmed of blanks, as ColumnArguments passes it; the test for a ")"
    // at last - 1 depends on that.
    if (first >= last) return std::nullopt;
    if (IsColumnReference(first, last)) return WriteSqlite(Slice(first, last));
    const bool choice = IsWord(first, u"min") || IsWord(first, u"max");
    const size_t open = choice ? Next(first) : kNone;
    if (!IsSymbol(open, u"(") || Closing(open) != last - 1) return std::nullopt;
    if (!IsColumnReference(open + 1, last - 1)) return std::nullopt;
    // "Min( d )" has to give "d", since the text is looked up among the date columns as it stands.
    // The check above found a name inside, so the two loops stop there.
    size_t from = open + 1, to = last - 1;
    while (t_[from].kind == TokenKind::Blank) ++from;
    while (t_[to - 1].kind == TokenKind::Blank) --to;
    return WriteSqlite(Slice(from, to));
  }

  // The arguments of every call of a registered function that are column
  // references (or Min or Max of one); those among the date columns are
  // marked as dates.
  void ColumnArguments(JetStatement& statement) {
    // Positions are collected first and the tokens inserted afterwards, because inserting during
    // the search would shift the tokens and put the depths out of step.
    std::vector<std::pair<size_t, size_t>> marked;
    for (size_t i = 0; i < t_.size(); ++i) {
      if (t_[i].kind != TokenKind::Word || !t_[i].text.starts_with(u"jet_")) continue;
      const size_t open = Next(i);
      const size_t close = IsSymbol(open, u"(") ? Closing(open) : kNone;
      if (close == kNone) continue;
      size_t start = open + 1;
      for (size_t j = open + 1; j <= close; ++j) {
        // The closing ")" ends the last argument just as a comma ends the others, which is why the
        // loop includes close. A call without arguments gives an empty range and no candidate.
        const bool end = j == close || (IsSymbol(j, u",") && depth_[j] == depth_[open] + 1);
        if (!end) continue;
        size_t first = start;
        while (first < j && t_[first].kind == TokenKind::Blank) ++first;
        size_t last = j;
        while (last > first && t_[last - 1].kind == TokenKind::Blank) --last;
        const std::optional<Text> column = DateCandidate(first, last);
        if (column) {
          const Text& reference = *column;
          if (std::find(statement.columnArguments.begin(), statement.columnArguments.end(),
                        reference) == statement.columnArguments.end())
            statement.columnArguments.push_back(reference);
          // The whole argument is marked, Min or Max included: "jet_format(max(d), 'yyyy')"
          // becomes "jet_format(jet_asdate(max(d)), 'yyyy')". Marked ranges cannot overlap, as a
          // candidate holds no registered call itself.
          if (dateColumns_.contains(reference)) marked.emplace_back(first, last);
        }
        start = j + 1;
      }
    }
    // From the last, so that the positions before stay where they are.
    std::sort(marked.begin(), marked.end());
    marked.erase(std::unique(marked.begin(), marked.end()), marked.end());
    for (auto it = marked.rbegin(); it != marked.rend(); ++it) {
      // The ")" goes in before the opening tokens because it lies behind them; the other way
      // round, it->second would be two places short.
      t_.insert(t_.begin() + static_cast<ptrdiff_t>(it->second), {TokenKind::Symbol, u")", 0});
      t_.insert(t_.begin() + static_cast<ptrdiff_t>(it->first),
                {{TokenKind::Word, kDateMarker, 0}, {TokenKind::Symbol, u"(", 0}});
    }
    // The inserted tokens have lengthened the list, and Shapes, CutAtFrom and Bindable read depths
    // by position.
    if (!marked.empty()) Depths();
  }

  // ---- values bound as parameters ----

  // The outer SELECT's FROM, or kNone.
  size_t OuterFrom() const {
    size_t select = kNone;
    for (size_t i = 0; i < t_.size() && select == kNone; ++i)
      if (IsWord(i, u"select") && depth_[i] == 0) select = i;
    // Without an outer SELECT the search starts at the end and finds nothing.
    for (size_t i = select == kNone ? t_.size() : select; i < t_.size(); ++i)
      if (IsWord(i, u"from") && depth_[i] == 0) return i;
    return kNone;
  }

  // The quoted values after the outer FROM up to GROUP BY or ORDER BY,
  // outside parentheses: a value there never names a result column, and
  // ORDER BY and GROUP BY read a quoted word as a name where they can.
  std::optional<BindableValues> Bindable(const JetStatement& statement) const {
    // With TOP the statement also exists as head and tail, and with column arguments it may be
    // translated again with date columns; neither gets a form with parameters.
    if (statement.top || !statement.columnArguments.empty()) return std::nullopt;
    const size_t from = OuterFrom();
    if (from == kNone) return std::nullopt;
    for (size_t i = 0; i < t_.size(); ++i)
      if (IsWord(i, u"union") && depth_[i] == 0) return std::nullopt;
    BindableValues values;
    // A copy, so the statement's tokens keep their texts. One token replaces one, which makes
    // positions in t_ valid in bound too.
    std::vector<Token> bound = t_;
    for (size_t i = from; i < t_.size(); ++i) {
      if (depth_[i] == 0 && (IsWord(i, u"group") || IsWord(i, u"order"))) break;
      // A value in parentheses, such as one in an IN list or a function's argument, stays in the
      // SQL as written.
      if (depth_[i] != 0 || t_[i].kind != TokenKind::String) continue;
      values.offsets.push_back(t_[i].offset);
      // Parameters are numbered from 1 and offsets from 0: in "where code = 'P001' and name = 'x'"
      // the first text becomes ?1 with its place in offsets[0], the second ?2 with offsets[1]. The
      // explicit numbers mean the same value in sql and in rest.
      bound[i] = {TokenKind::Symbol, u"?" + DecimalText(values.offsets.size()), t_[i].offset};
    }
    if (values.offsets.empty()) return std::nullopt;
    values.sql = WriteSqlite(bound);
    values.rest =
        WriteSqlite(std::vector<Token>(bound.begin() + static_cast<ptrdiff_t>(from), bound.end()));
    return values;
  }

  // The statement as it stands after the passes so far, blanks included.
  std::vector<Token> t_;
  // The depth of the token at the same position in t_; stale after an insertion until Depths runs.
  std::vector<int> depth_;
  const std::set<Text>& dateColumns_;
};

}  // namespace

JetStatement TranslateJetStatement(TextView jet, const std::set<Text>& dateColumns) {
  return Translator(jet, dateColumns).Run();
}

Text TranslateJetSql(TextView jet) { return TranslateJetStatement(jet).sql; }

// The same table the error messages are taken from, so the list given out and the refusals agree.
const std::vector<RefusedConstruct>& RefusedJetConstructs() { return kRefused; }

}  // namespace qm::dbengine
