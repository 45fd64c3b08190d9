// The statements the component writes, and those a user types into the
// query command, are in Jet's SQL dialect. SQLite reads much of it as it
// stands; the translation rewrites what differs and refuses, naming it, what
// SQLite would read with another meaning and the translation does not take:
//
//   #mm/dd/yyyy#, #mm/dd/yyyy hh:nn:ss#   the OLE date as a REAL (45292.0); the
//                                         separator may be "/", "-" or "."; the
//                                         ISO order #yyyy-mm-dd# is read too
//   [unit price], `unit price`            "unit price" (a quoted name)
//   "text"                                'text' (Jet quotes text both ways)
//   True, False (unquoted)                -1, 0, as Jet's yes/no values
//   a & b & c                             jet_concat(a, b, c): text joined,
//                                         Null as empty text
//   Left(x, 2) and Jet's other functions  jet_left(x, 2) (jet_functions.h)
//   SELECT TOP n ...                      the SELECT without it; the result
//                                         set stops after n rows and the rows
//                                         tied with the last (JetStatement)
//   a trailing ";"                        dropped
//
// LIKE keeps its place: Jet's wildcards are read by the like function that
// replaces SQLite's on our connections (jet_like.h). Text in quotes passes
// unchanged. Two minus signs (x--1, a subtraction in Jet) are kept apart so
// that SQLite does not read them as the start of a comment.
//
// What fails here does so with a RunTimeError of source kJetSource:
//   3075 an empty value list "in ()", a malformed date literal, an unclosed
//        quote, a function called with the wrong number of arguments, and
//        each construct of RefusedJetConstructs()
//   3085 a function that is neither Jet's (as translated) nor one that reads
//        the same in both (Count, Sum, Avg, Min, Max, Abs)
//   3126 an unclosed bracket or backtick
//   3142 anything but blanks after a ";"
#pragma once

#include <optional>
#include <set>
#include <vector>

#include "core/text.h"
#include "dbengine/column_value.h"

namespace qm::dbengine {

// TOP n: at most n rows, and after the n-th every row whose ORDER BY values
// equal its own, as Jet does not choose between equal values.
struct TopRows {
  int64_t count = 0;
  // The ORDER BY terms as SQLite reads them: a result column's name, its
  // 1-based position, or an expression. Empty without an ORDER BY.
  std::vector<Text> orderBy;
  // The statement cut before the outer FROM, where terms that are not
  // result columns can be added to the select list to compare the rows by;
  // both empty when there is no FROM or the SELECT is DISTINCT (which the
  // added columns would change).
  Text head, tail;
};

// What decides the type of a result column that is an expression, not a
// column of a table (which has its declared type).
struct ResultShape {
  // The call's own result type (Date for DateSerial), ByStorage for none.
  ColumnKind kind = ColumnKind::ByStorage;
  // A column reference whose declared type the result takes (Min, Max), or
  // keeps only when it is Currency (Sum, Avg); empty for none.
  Text argument;
  bool sumOf = false;
};

// The quoted values of a statement that can be bound as parameters in place
// of their literals, so that statements that differ only in them share one
// prepared statement: those of the outer FROM and WHERE clauses, outside
// parentheses, in a statement without TOP, UNION or Jet's functions of
// columns. No branch of the translation reads a quoted value, so statements
// that differ only in these translate alike. None stands where SQLite names
// a result column after its text.
struct BindableValues {
  // Where each value's opening quote stands in the Jet text, in order.
  std::vector<size_t> offsets;
  // `sql` and `rest` of the statement with ?1, ?2, ... in the values' places.
  Text sql;
  Text rest;
};

struct JetStatement {
  Text sql;  // SQLite's dialect
  std::optional<TopRows> top;
  // Per result column, in order; shorter than the result (or empty) where
  // the select list cannot be told item by item (a "*").
  std::vector<ResultShape> shapes;
  // The FROM clause of the outer SELECT, as SQLite reads it, for looking up
  // the declared type of a shape's argument; empty for none.
  Text from;
  // The items of the outer select list as SQLite reads them (aliases left
  // out), and the statement from its FROM to the end: with them the lengths
  // of a row's values can be asked for without reading the values. Empty
  // items where the list cannot be told item by item.
  std::vector<Text> items;
  Text rest;
  // The column references passed to Jet's functions and to "&", as SQLite
  // reads them: those that are date columns are to be named in a second
  // translation, so that the functions see dates.
  std::vector<Text> columnArguments;
  // Nothing where no value can be bound.
  std::optional<BindableValues> bindable;
};

// `dateColumns` lists column references (of columnArguments) that are date
// columns: where one is passed to a function or "&" it is marked as a date
// (jet_asdate(x)), so that Left, CStr and "&" write it as a date, as Jet
// does, rather than as the number SQLite stores.
JetStatement TranslateJetStatement(TextView jet, const std::set<Text>& dateColumns = {});

// The SQLite text alone, for callers that open no result set.
Text TranslateJetSql(TextView jet);

// A construct that SQLite reads with another meaning than Jet does (or that
// Jet refuses and SQLite runs), and that the translation refuses with 3075.
struct RefusedConstruct {
  const char16_t* construct;  // as the message names it
  const char16_t* reason;
  const char16_t* example;  // a statement that holds it
};

const std::vector<RefusedConstruct>& RefusedJetConstructs();

}  // namespace qm::dbengine
