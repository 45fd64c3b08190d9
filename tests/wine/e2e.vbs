' The report run end to end under Wine: the host's script calls
' Quillmoor.clsReport, which drives the stand-in report engine and the
' stand-in DAO through the DLL's adapters. "e2e.vbs run" covers the report
' runs (under a display, with box_watcher closing the message boxes);
' "e2e.vbs noengine" runs after the engine was unregistered.
' Prints one "ok - ..." or "not ok - ..." line per check.
Option Explicit

Const kStandin = "C:\standin"
Const kData = "C:\data"
Const kApp = "C:\quillmoor"

Dim files, failures
Set files = CreateObject("Scripting.FileSystemObject")

Sub Check(ok, name, detail)
  If ok Then
    WScript.Echo "ok - " & name
  Else
    WScript.Echo "not ok - " & name & ": " & detail
  End If
End Sub

' The script host here has no Join of its own.
Function JoinWith(items, separator)
  Dim item, text, first
  text = ""
  first = True
  For Each item In items
    If Not first Then text = text & separator
    text = text & item
    first = False
  Next
  JoinWith = text
End Function

' Runs the report `name`; answers how it ended as the error's number,
' description and source, number 0 when it succeeded.
Function PrintEnded(report, name)
  On Error Resume Next
  ' In parentheses the name goes as a temporary: PrintReport takes a
  ' string by reference, which a variable's VARIANT is not.
  report.PrintReport (name)
  PrintEnded = Array(Err.Number, Err.Description, Err.Source)
  On Error GoTo 0
End Function

Function ReadLines(path)
  If Not files.FileExists(path) Then
    ReadLines = Array()
    Exit Function
  End If
  Dim stream, text
  Set stream = files.OpenTextFile(path, 1)
  If stream.AtEndOfStream Then
    text = ""
  Else
    text = stream.ReadAll
  End If
  stream.Close
  If Right(text, 2) = vbCrLf Then text = Left(text, Len(text) - 2)
  If text = "" Then
    ReadLines = Array()
  Else
    ReadLines = Split(text, vbCrLf)
  End If
End Function

Sub WriteText(path, text)
  Dim stream
  Set stream = files.CreateTextFile(path, True, False)
  stream.Write text
  stream.Close
End Sub

Sub Forget(path)
  If files.FileExists(path) Then files.DeleteFile path, True
End Sub

Function Contains(lines, line)
  Dim item
  Contains = False
  For Each item In lines
    If item = line Then Contains = True
  Next
End Function

' The value of the last line that starts with `prefix`, "" when none does.
Function LastValue(lines, prefix)
  Dim item
  LastValue = ""
  For Each item In lines
    If Left(item, Len(prefix)) = prefix Then LastValue = Mid(item, Len(prefix) + 1)
  Next
End Function

' The lines that shape the document and its delivery.
Function Outline(lines)
  Dim item, kept, word
  kept = ""
  For Each item In lines
    For Each word In Array("Created", "Advise", "Unadvise", "Released", "LoadDefinition", _
                           "PrintSection", "NewPage", "EndReport", "Finished", "Event", _
                           "OutputTarget=", "EmailAddress", "EmailSubject")
      If Left(item, Len(word)) = word Then
        kept = kept & item & vbLf
        Exit For
      End If
    Next
  Next
  Outline = kept
End Function

' The first line where two outlines part, for the failure message.
Function Difference(actual, expected)
  Dim a, e, i
  a = Split(actual, vbLf)
  e = Split(expected, vbLf)
  For i = 0 To UBound(e)
    If i > UBound(a) Then
      Difference = "line " & (i + 1) & ": missing, expected '" & e(i) & "'"
      Exit Function
    End If
    If a(i) <> e(i) Then
      Difference = "line " & (i + 1) & ": got '" & a(i) & "', expected '" & e(i) & "'"
      Exit Function
    End If
  Next
  If UBound(a) > UBound(e) Then
    Difference = "extra lines from " & (UBound(e) + 2) & ": '" & a(UBound(e) + 1) & "'"
  Else
    Difference = "the same"
  End If
End Function

Sub CheckOutline(lines, expected, name)
  Dim actual
  actual = Outline(lines)
  Check actual = expected, name, Difference(actual, expected)
End Sub

' The locale's own forms, as this script host formats them.
Function ShortDate(d)
  ShortDate = FormatDateTime(d, vbShortDate)
End Function

Function Money(text)
  Money = Replace(text, ".", Mid(CStr(1.5), 2, 1))
End Function

Function FirstNonDigit(text)
  Dim i
  For i = 1 To Len(text)
    If InStr("0123456789", Mid(text, i, 1)) = 0 Then
      FirstNonDigit = Mid(text, i, 1)
      Exit Function
    End If
  Next
  FirstNonDigit = ""
End Function

Function TwoDigits(n)
  TwoDigits = Right("0" & n, 2)
End Function

' ------------------------------------------------------------ fixtures

Const kPropertySql = "select property.code, owner.email, property.address1 from property inner join owner on property.ownercode = owner.code where property.code in ('P001','O''B')"
Const kMemo = "Replaced the kitchen tap and the washer under the sink"

Function ExpenseSql(code)
  ExpenseSql = "select expenses.taxable_yn, expenses.payee, expenses.[your reference], " & _
    "expenses.[property code], expenses.amount, expenses.description, expenses.date, " & _
    "expenses.[expense group] from expenses left outer join glcodes on " & _
    "expenses.[expense group] = glcodes.gl_code where expenses.[property code] = '" & code & _
    "' and glcodes.type = 2 and expenses.[date] >= #01/01/2008# and expenses.[date] <= " & _
    "#12/31/2008# order by expenses.date"
End Function

Function Row(values)
  Row = JoinWith(values, vbTab) & vbCrLf
End Function

Sub WriteRows(withOptions)
  Dim expenseColumns, text, options
  expenseColumns = Array("columns", "taxable_yn", "payee", "your reference", "property code", _
                         "amount", "description", "date", "expense group")
  options = ""
  If withOptions Then options = Row(Array("row", "b:-1", "b:-1", "s:Dorvanel Lettings", "s:1 High Street", "null", "s:Exeter"))
  text = Row(Array("sql", "select * from options")) & _
    Row(Array("columns", "PrintName", "PrintAddress", "CompanyName", "Address1", "Address2", "Address3")) & _
    options & Row(Array("sql", kPropertySql)) & _
    Row(Array("columns", "code", "email", "address1")) & _
    Row(Array("row", "s:P001", "s:alice@example.com", "s:3 Fore Street")) & _
    Row(Array("row", "s:O'B", "s:bob@example.com", "s:7 Quay Lane")) & _
    Row(Array("sql", ExpenseSql("P001"))) & Row(expenseColumns) & _
    Row(Array("row", "b:-1", "s:Hardware Ltd", "s:INV-1", "s:P001", "n:120.5", "s:" & kMemo, "d:2008-01-15", "s:REP")) & _
    Row(Array("row", "b:0", "s:Water Co", "s:W-7", "s:P001", "n:30", "null", "d:2008-03-02", "s:UTL")) & _
    Row(Array("sql", ExpenseSql("O''B"))) & Row(expenseColumns) & _
    Row(Array("row", "b:-1", "s:Painter", "null", "s:O'B", "n:80", "s:Hall", "d:2008-12-31", "null"))
  WriteText kStandin & "\dao.rows", text
End Sub

' Every member name the DLL asked the engine for, over the whole run: the
' DISPIDs are looked up once per type and kept.
Dim lookups, repeated
Set lookups = CreateObject("Scripting.Dictionary")
repeated = ""

Sub NoteLookups()
  Dim item
  For Each item In ReadLines(kStandin & "\engine.log")
    If Left(item, 14) = "GetIDsOfNames " Then
      If lookups.Exists(item) Then
        repeated = repeated & " " & Mid(item, 15)
      Else
        lookups.Add item, True
      End If
    End If
  Next
End Sub

Sub Engine(settings)
  NoteLookups
  WriteText kStandin & "\engine.ini", JoinWith(settings, vbCrLf) & vbCrLf
  Forget kStandin & "\engine.log"
End Sub

Function NewReport(bTax)
  Set NewReport = NewReportOf(bTax, "('P001','O''B')")
End Function

Function NewReportOf(bTax, selection)
  Dim report
  Set report = CreateObject("Quillmoor.clsReport")
  report.SetParam "DateFrom", DateSerial(2008, 1, 1)
  report.SetParam "DateTo", DateSerial(2008, 12, 31)
  report.SetParam "sPropertySelect", selection
  report.SetParam "bTax", bTax
  Set NewReportOf = report
End Function

' What one full report prints, section by section.
Function PrintedReport(emailed)
  Dim text
  text = "LoadDefinition " & kApp & "\Expenses.rdn" & vbLf & _
    "PrintSection Header" & vbLf & "PrintSection PageHeader" & vbLf & _
    "PrintSection detail" & vbLf & "PrintSection detail" & vbLf & "PrintSection detail" & vbLf & _
    "PrintSection detail" & vbLf & "PrintSection ReportFooter" & vbLf
  If emailed Then
    text = text & "EmailAddress alice@example.com" & vbLf & _
      "EmailSubject Property Expense Details" & vbLf & "EndReport" & vbLf
  End If
  text = text & "NewPage" & vbLf & "PrintSection Header" & vbLf & "PrintSection PageHeader" & vbLf & _
    "PrintSection detail" & vbLf & "PrintSection ReportFooter" & vbLf
  If emailed Then
    text = text & "EmailAddress bob@example.com" & vbLf & _
      "EmailSubject Property Expense Details" & vbLf & "EndReport" & vbLf
  Else
    text = text & "EndReport" & vbLf
  End If
  PrintedReport = text
End Function

Dim report, ended, lines, dao, boxes, expected, i

If WScript.Arguments(0) = "noengine" Then
  ' ------------------------------------------ the engine not installed
  Forget kStandin & "\dao.log"
  Engine Array()
  Set report = NewReport(True)
  ended = PrintEnded(report, "Expenses")
  Check ended(0) = 429, "without the engine PrintReport fails with 429", JoinWith(ended, " ")
  dao = ReadLines(kStandin & "\dao.log")
  Check Contains(dao, "OpenDatabase C:\data\property.mdb False False"), _
    "the database was opened before the engine was asked for", JoinWith(dao, " / ")
  Check UBound(ReadLines(kStandin & "\engine.log")) = -1, "no engine object was made", ""
  WScript.Quit 0
End If

WriteRows True

' ---------------------------------------- the database file is missing
' The thread's first open fails: every query of the run fails as well,
' and the letterhead's switches cannot be read.
Forget kData & "\property.mdb"
Forget kStandin & "\boxes.txt"
Engine Array("target=0")
Set report = NewReport(True)
ended = PrintEnded(report, "Expenses")
Check ended(0) = 91, "without a database the run ends at the letterhead with 91", JoinWith(ended, " ")
boxes = ReadLines(kStandin & "\boxes.txt")
If UBound(boxes) >= 2 Then
  Check boxes(0) = "Start ADO" & vbTab & "General Errors...||3024 - Could not find file 'C:\data\property.mdb'.||", _
    "the Start ADO box shows DAO's number and description", boxes(0)
  Check boxes(1) = "Quillmoor" & vbTab & "No networking enabled, using C:\data\property.mdb", _
    "then the account box", boxes(1)
  Check Left(boxes(2), Len("Data Create Set" & vbTab & "General Errors...||91 - ")) = _
    "Data Create Set" & vbTab & "General Errors...||91 - ", "then the options query fails", boxes(2)
Else
  Check False, "three message boxes were shown and closed", JoinWith(boxes, " / ")
End If
Set report = Nothing

Dim dateSeparator, timeSeparator, stamp, logName, entry
dateSeparator = FirstNonDigit(CStr(DateSerial(2008, 12, 28)))
timeSeparator = FirstNonDigit(FormatDateTime(TimeSerial(13, 14, 15), vbLongTime))
logName = kData & "\err" & MonthName(Month(Now), True) & Right(Year(Now), 2) & ".log"
entry = ReadLines(logName)
Check UBound(entry) >= 4, "the error log " & logName & " holds the entry", JoinWith(entry, " / ")
If UBound(entry) >= 4 Then
  stamp = TwoDigits(Day(Now)) & dateSeparator & TwoDigits(Month(Now)) & dateSeparator & TwoDigits(Right(Year(Now), 2))
  Dim pattern
  Set pattern = New RegExp
  pattern.Pattern = "^" & Replace(stamp, ".", "\.") & " \d\d" & timeSeparator & "\d\d" & timeSeparator & "\d\d General Errors\.\.\.$"
  Check pattern.Test(entry(0)), "the entry's stamp is DD/MM/YY hh:nn:ss in the locale's separators", entry(0)
  Check entry(1) = "" And entry(2) = "3024 - Could not find file 'C:\data\property.mdb'." And entry(3) = "", _
    "the entry holds the box's message", JoinWith(entry, " / ")
End If

' ---------------------------------------- preview, then print-to-printer
' The button is pressed during the wait: the nested run prints the report
' again on the printer, and PrintReport returns after both runs.
WriteText kData & "\property.mdb", ""
Forget kStandin & "\dao.log"
Engine Array("target=0", "finished_after=1", "print_button_at=1", "fit_chars=20")
Set report = NewReport(True)
ended = PrintEnded(report, "Expenses")
Check ended(0) = 0, "PrintReport to the preview succeeds", JoinWith(ended, " ")
lines = ReadLines(kStandin & "\engine.log")
expected = "Created OutputTarget=0" & vbLf & "Advise 1" & vbLf & PrintedReport(False) & _
  "Finished False" & vbLf & "Event PageFinished" & vbLf & "Event PageFinished returned 0x00000000" & vbLf & _
  "Event PrintToPrinterButton" & vbLf & "OutputTarget=2" & vbLf & _
  PrintedReport(False) & "Finished False" & vbLf & "Finished True" & vbLf & _
  "Event PrintToPrinterButton returned 0x00000000" & vbLf & "Finished True" & vbLf
CheckOutline lines, expected, "the preview run, the nested printer run inside its wait, both waited for"

' The letterhead: three lines at 720, each pushing what lies at or below it.
Check Contains(lines, "AddField Header.oAddress3") And Contains(lines, "AddField Header.oAddress1") And _
  Contains(lines, "AddField Header.oCompanyName") And Not Contains(lines, "AddField Header.oAddress2"), _
  "the letterhead adds its fields, none for an empty column", ""
Check LastValue(lines, "Top Header.oCompanyName=") = "720" And LastValue(lines, "Top Header.oAddress1=") = "960" And _
  LastValue(lines, "Top Header.oAddress3=") = "1200", "the letterhead lines stand one below the other from 720", _
  LastValue(lines, "Top Header.oCompanyName=") & " " & LastValue(lines, "Top Header.oAddress1=") & " " & LastValue(lines, "Top Header.oAddress3=")
Check LastValue(lines, "Top Header.Square=") = "1540" And LastValue(lines, "Top Header.Title=") = "1620" And _
  LastValue(lines, "Height Header=") = "2440", "the fields below 720 moved down, the section grew by three lines", _
  LastValue(lines, "Top Header.Square=") & " " & LastValue(lines, "Top Header.Title=") & " " & LastValue(lines, "Height Header=")
Check Contains(lines, "Caption Header.oCompanyName=Dorvanel Lettings") And Contains(lines, "Text Header.oCompanyName=Dorvanel Lettings") And _
  Contains(lines, "Width Header.oCompanyName=8100") And Contains(lines, "Alignment Header.oCompanyName=2") And _
  Contains(lines, "Left Header.oCompanyName=885") And Contains(lines, "Height Header.oCompanyName=240"), _
  "the company line: caption and text, as wide as Square, centred", ""

' The header and the lines.
Check Contains(lines, "Text Header.DateRange=Expenses From " & ShortDate(DateSerial(2008, 1, 1)) & " to " & ShortDate(DateSerial(2008, 12, 31))), _
  "the period in the locale's short date form", LastValue(lines, "Text Header.DateRange=")
Check Contains(lines, "Text Header.reportlogo=" & kApp & "\reportlogo.bmp"), "the logo beside the DLL", LastValue(lines, "Text Header.reportlogo=")
Check Contains(lines, "Text Header.Title=Expense Details 3 Fore Street") And Contains(lines, "Text Header.Title=Expense Details 7 Quay Lane"), _
  "each property's title", ""
Dim detail
detail = ""
For Each i In lines
  If Left(i, 12) = "Text detail." Or Left(i, 12) = "FitText deta" Or Left(i, 19) = "Text ReportFooter.R" Then detail = detail & i & vbLf
Next
expected = "Text detail.date=" & ShortDate(DateSerial(2008, 1, 15)) & vbLf & _
  "Text detail.amount=" & Money("120.50") & vbLf & "Text detail.group=REP" & vbLf & _
  "Text detail.Reference=INV-1" & vbLf & "Text detail.Payee=Hardware Ltd" & vbLf & _
  "FitText detail.Notes 54 -> 20" & vbLf & "Text detail.Notes=" & Mid(kMemo, 1, 20) & vbLf & _
  "FitText detail.Notes 34 -> 20" & vbLf & "Text detail.Notes=" & Mid(kMemo, 21, 20) & vbLf & _
  "FitText detail.Notes 14 -> 14" & vbLf & "Text detail.Notes=" & Mid(kMemo, 41) & vbLf & _
  "Text detail.date=" & ShortDate(DateSerial(2008, 3, 2)) & vbLf & _
  "Text detail.amount=" & Money("30.00") & vbLf & "Text detail.group=UTL" & vbLf & _
  "Text detail.Reference=W-7" & vbLf & "Text detail.Payee=Water Co" & vbLf & _
  "Text ReportFooter.Reporttotal=" & Money("150.50") & vbLf & _
  "Text detail.date=" & ShortDate(DateSerial(2008, 12, 31)) & vbLf & _
  "Text detail.amount=" & Money("80.00") & vbLf & "Text detail.group=" & vbLf & _
  "Text detail.Reference=" & vbLf & "Text detail.Payee=Painter" & vbLf & _
  "FitText detail.Notes 4 -> 4" & vbLf & "Text detail.Notes=Hall" & vbLf & "Text ReportFooter.Reporttotal=" & Money("80.00") & vbLf
Check Left(detail, Len(expected)) = expected, "the detail lines, the notes in fitted pieces, the totals", Difference(detail, expected)

dao = ReadLines(kStandin & "\dao.log")
expected = Array("Workspaces.Item 0", "OpenDatabase C:\data\property.mdb False False", _
  "OpenRecordset 8 missing 4: select * from options", "OpenRecordset 8 missing 4: " & kPropertySql, _
  "OpenRecordset 8 missing 4: " & ExpenseSql("P001"), "OpenRecordset 8 missing 4: " & ExpenseSql("O''B"))
Check UBound(dao) >= 5, "the database saw the open and the statements", JoinWith(dao, " / ")
If UBound(dao) >= 5 Then
  For i = 0 To 5
    Check dao(i) = expected(i), "database call " & (i + 1) & " as prepared", dao(i)
  Next
End If

Set report = Nothing
lines = ReadLines(kStandin & "\engine.log")
Check UBound(lines) >= 1, "the engine log is still there after the report object went", ""
If UBound(lines) >= 1 Then
  Check lines(UBound(lines) - 1) = "Unadvise 1" And lines(UBound(lines)) = "Released", _
    "releasing the report object ends the connection and releases the engine", _
    lines(UBound(lines) - 1) & " / " & lines(UBound(lines))
End If

' ---------------------------------------------------------- e-mail target
Engine Array("target=6")
Set report = NewReport(True)
ended = PrintEnded(report, "Expenses")
Check ended(0) = 0, "PrintReport to e-mail succeeds", JoinWith(ended, " ")
CheckOutline ReadLines(kStandin & "\engine.log"), "Created OutputTarget=6" & vbLf & "Advise 1" & vbLf & PrintedReport(True), _
  "in an e-mail target each owner's report is delivered on its own, nothing waited for"
Set report = Nothing

' --------------------------------------------------------- no definition
Engine Array("target=0")
Forget kStandin & "\dao.log"
Set report = NewReport(True)
ended = PrintEnded(report, "NoSuchReport")
Check ended(0) = 0, "PrintReport without its definition succeeds", JoinWith(ended, " ")
Check UBound(ReadLines(kStandin & "\engine.log")) = -1, "and makes no engine object", ""
Check UBound(ReadLines(kStandin & "\dao.log")) = -1, "and opens no database", ""
Set report = Nothing

' ----------------------------------------------------- the engine's errors
Engine Array("target=0", "load_fails_from=1")
Set report = NewReport(True)
ended = PrintEnded(report, "Expenses")
Check ended(0) = 20545 And ended(1) = "Cannot load the definition C:\quillmoor\Expenses.rdn" And _
  ended(2) = "Zentrolin.Report", "a failing engine call reaches the host with the engine's number, description and source", _
  JoinWith(ended, " ")
Set report = Nothing

' A failure in the nested run goes back to the engine as the event's
' failure; the outer run still ends normally.
Engine Array("target=0", "finished_after=1", "print_button_at=1", "load_fails_from=2")
Set report = NewReport(True)
ended = PrintEnded(report, "Expenses")
Check ended(0) = 0, "a failing print-to-printer run does not fail the outer run", JoinWith(ended, " ")
lines = ReadLines(kStandin & "\engine.log")
Check Contains(lines, "Event PrintToPrinterButton returned 0x80020009 0x800A5041 Cannot load the definition C:\quillmoor\Expenses.rdn | Zentrolin.Report"), _
  "the engine gets the handler's failure with number, description and source", LastValue(lines, "Event PrintToPrinterButton returned")
Check LastValue(lines, "Finished") = " True", "the outer run waited for Finished", LastValue(lines, "Finished")
Set report = Nothing

'  ------------------------------------------- what the DLL refuses exactly
' An engine that fits nothing into the field: the memo is not printed
' forever, the run ends with an error that names the section and the field.
Engine Array("target=0", "fit_chars=0")
Set report = NewReport(True)
ended = PrintEnded(report, "Expenses")
Check ended(0) = 5 And InStr(ended(1), """Notes""") > 0 And InStr(ended(1), """detail""") > 0, _
  "a FitText that fits nothing ends the run with error 5 naming section and field", JoinWith(ended, " ")
lines = ReadLines(kStandin & "\engine.log")
Check LastValue(lines, "FitText ") = "detail.Notes 54 -> 0" And Not Contains(lines, "PrintSection detail"), _
  "after one fruitless FitText nothing of the row was printed", LastValue(lines, "FitText ")
Set report = Nothing

' The field goes to FitText by reference, as the engine declares it: this
' engine refuses it by value.
Engine Array("target=0")
Set report = NewReport(True)
ended = PrintEnded(report, "Expenses")
lines = ReadLines(kStandin & "\engine.log")
Check ended(0) = 0 And LastValue(lines, "FitText refused") = "" And Contains(lines, "FitText detail.Notes 54 -> 20"), _
  "FitText takes all three arguments by reference", JoinWith(ended, " ") & " " & LastValue(lines, "FitText refused")
Set report = Nothing

' An engine object without the engine's Report interface: the failed request
' is the run's error; nothing is loaded into it.
Engine Array("target=0", "no_report=1")
Set report = NewReport(True)
ended = PrintEnded(report, "Expenses")
lines = ReadLines(kStandin & "\engine.log")
Check ended(0) = &H80004002 And ended(1) <> "", _
  "an engine without the Report interface fails the run with E_NOINTERFACE", JoinWith(ended, " ")
Check Contains(lines, "QueryInterface Report refused") And LastValue(lines, "LoadDefinition") = "", _
  "the engine was asked for Report and then left alone", JoinWith(lines, " / ")
Set report = Nothing

' The selection's blanks are spaces: a tab makes it malformed.
Engine Array("target=0")
Set report = NewReportOf(True, "('P001'," & vbTab & "'O''B')")
ended = PrintEnded(report, "Expenses")
Check ended(0) = 5, "a selection with a tab between its parts is error 5", JoinWith(ended, " ")
Set report = Nothing
Set report = NewReportOf(True, "( 'P001' , 'O''B' )")
ended = PrintEnded(report, "Expenses")
Check ended(0) = 0, "spaces between the parts are blanks", JoinWith(ended, " ")
Set report = Nothing

' A parameter whose default member needs an argument: the error that reading
' it raises carries the table's description.
Dim dictionary
Set dictionary = CreateObject("Scripting.Dictionary")
Engine Array("target=0")
Set report = CreateObject("Quillmoor.clsReport")
report.SetParam "DateFrom", dictionary
report.SetParam "DateTo", DateSerial(2008, 12, 31)
report.SetParam "sPropertySelect", "('P001')"
report.SetParam "bTax", True
ended = PrintEnded(report, "Expenses")
Dim described
described = (ended(0) = 449 And ended(1) = "Argument not optional") Or _
  (ended(0) = 450 And ended(1) = "Wrong number of arguments or invalid property assignment")
Check described, "a Dictionary as DateFrom ends the run with 449 or 450 and its description", JoinWith(ended, " ")
Set report = Nothing

' ------------------------------------------------ the data layer's errors
' An empty selection: DAO refuses the property statement, the failure is
' shown and logged, and the report is delivered without properties.
Engine Array("target=0")
Forget kStandin & "\boxes.txt"
Forget kStandin & "\dao.log"
Set report = NewReportOf(True, "()")
ended = PrintEnded(report, "Expenses")
Check ended(0) = 0, "PrintReport with an empty selection succeeds", JoinWith(ended, " ")
boxes = ReadLines(kStandin & "\boxes.txt")
Check UBound(boxes) = 0, "one box for the refused statement", JoinWith(boxes, " / ")
If UBound(boxes) = 0 Then
  Check boxes(0) = "Data Create Set" & vbTab & "General Errors...||3131 - Syntax error in FROM clause.||", _
    "the box shows DAO's number and description", boxes(0)
End If
CheckOutline ReadLines(kStandin & "\engine.log"), "Created OutputTarget=0" & vbLf & "Advise 1" & vbLf & _
  "LoadDefinition " & kApp & "\Expenses.rdn" & vbLf & "EndReport" & vbLf & "Finished True" & vbLf, _
  "a report without properties is still delivered once"
dao = ReadLines(kStandin & "\dao.log")
Check Contains(dao, "OpenRecordset 8 missing 4: " & Replace(kPropertySql, "('P001','O''B')", "()")), _
  "the empty list went to the database unchanged", JoinWith(dao, " / ")
Set report = Nothing

' A table without a row: the letterhead's switches cannot be read, and
' DAO's error reaches the host with its own source.
WriteRows False
Engine Array("target=0")
Set report = NewReport(True)
ended = PrintEnded(report, "Expenses")
Check ended(0) = 3021 And ended(1) = "No current record." And ended(2) = "Microsoft JET Database Engine", _
  "DAO's error reaches the host with its number, description and source", JoinWith(ended, " ")
Set report = Nothing
WriteRows True

' --------------------------------------- the host's own engine object
' GetCompanyName on an engine object that the host created and loaded.
Dim engineObject
Engine Array("target=0")
Set engineObject = CreateObject("Zentrolin.Report")
engineObject.LoadDefinition (kApp & "\Expenses.rdn")
' What this script asked of the engine is not the DLL's business.
Forget kStandin & "\engine.log"
Set report = NewReport(True)
On Error Resume Next
report.GetCompanyName (engineObject)
Check Err.Number = 0, "GetCompanyName takes the host's engine object", Err.Number & " " & Err.Description
On Error GoTo 0
lines = ReadLines(kStandin & "\engine.log")
Check Contains(lines, "AddField Header.oCompanyName") And Contains(lines, "Text Header.oAddress1=1 High Street") And _
  LastValue(lines, "Top Header.oCompanyName=") = "720", "the letterhead went into the host's engine object", JoinWith(lines, " / ")
' This report object has no engine of its own to take the width of Square from.
Check LastValue(lines, "Width Header.oCompanyName=") = "8100", "the lines take the fallback width", LastValue(lines, "Width Header.oCompanyName=")
Set report = Nothing
Set engineObject = Nothing

' GetCompanyName takes the engine's Report, which neither a Dictionary nor a
' report object is: refused before anything is asked of them.
Dim notAnEngine
Set report = NewReport(True)
For Each notAnEngine In Array(CreateObject("Scripting.Dictionary"), CreateObject("Quillmoor.clsReport"))
  On Error Resume Next
  report.GetCompanyName (notAnEngine)
  Check Err.Number = 13 And Err.Description = "Type mismatch", _
    "GetCompanyName with a " & TypeName(notAnEngine) & " is a type mismatch (13)", Err.Number & " " & Err.Description
  On Error GoTo 0
Next
Set notAnEngine = Nothing
Set report = Nothing

NoteLookups
Check lookups.Count > 0 And repeated = "", "every member name was looked up once for the whole run", "again:" & repeated
