' A VBScript client of Quillmoor.clsReport, as the host's scripts call it.
' Prints one "ok - ..." or "not ok - ..." line per check.
Option Explicit

Sub Check(ok, name, detail)
  If ok Then
    WScript.Echo "ok - " & name
  Else
    WScript.Echo "not ok - " & name & ": " & detail
  End If
End Sub

Dim report, other, answer, name, value, i
Set report = CreateObject("Quillmoor.clsReport")
Check IsObject(report), "CreateObject(""Quillmoor.clsReport"")", ""
Check report.NumberFormatWithComma = "0.00", "NumberFormatWithComma is 0.00", report.NumberFormatWithComma

' Literals and parenthesised expressions pass a temporary by reference.
Dim names, expected
names = Array("bFromEnabled", "bToEnabled", "bPropertyEnabled", "bTaxEnabled", "bOwner", _
              "bTenantEnabled", "BOWNER", "bOwnerX", "DateFrom", "")
expected = Array(True, True, True, True, True, True, False, False, False, False)
For i = 0 To UBound(names)
  answer = report.UseParameter((names(i)))
  Check answer = expected(i), "UseParameter(""" & names(i) & """)", CStr(answer)
Next
Check report.UseParameter("bOwner") = True, "UseParameter with a literal", ""

' A variable goes by reference as a VARIANT, which a BSTR* refuses.
On Error Resume Next
name = "bOwner"
answer = report.UseParameter(name)
Check Err.Number = 13, "UseParameter with a variable is a type mismatch (13)", Err.Number & " " & Err.Description
Err.Clear
answer = report.UseParameter((name))
Check Err.Number = 0 And answer = True, "UseParameter with a parenthesised variable", Err.Number

value = DateSerial(2008, 1, 1)
report.SetParam "DateFrom", value
Check Err.Number = 0, "SetParam stores DateFrom (a variable value)", Err.Number & " " & Err.Description
Err.Clear
report.SetParam "datefrom", 2
Check Err.Number = 457, "SetParam with datefrom again is error 457", Err.Number
Check Err.Description = "This key is already associated with an element of this collection", _
  "error 457 carries its description", Err.Description
Check Err.Source = "Quillmoor", "error 457 carries its source", Err.Source
Err.Clear
name = "sPropertySelect"
report.SetParam name, "('A1')"
Check Err.Number = 13, "SetParam with a variable name is a type mismatch (13)", Err.Number
Err.Clear
report.SetParam (name), "('A1')"
Check Err.Number = 0, "SetParam with a parenthesised variable name", Err.Number & " " & Err.Description
Err.Clear

Set other = CreateObject("Quillmoor.clsReport")
other.SetParam "DateFrom", value
Check Err.Number = 0, "a second object has its own parameters", Err.Number
Err.Clear
other.SetParam "DATEFROM", value
Check Err.Number = 457, "and refuses its own duplicate", Err.Number
Err.Clear

report.PrintReport "NoSuchDefinition"
Check Err.Number = 0, "PrintReport without a definition file does nothing", Err.Number & " " & Err.Description
Err.Clear
Check report.NumberFormatWithComma = "0.00", "NumberFormatWithComma is still 0.00", ""

' The logo: the DLL's own folder (not the script host's), unless the
' machine-wide setting names an ordinary file.
Dim shell, files, folder, logoKey, hidden
Set shell = CreateObject("WScript.Shell")
Set files = CreateObject("Scripting.FileSystemObject")
folder = files.GetParentFolderName(WScript.ScriptFullName)
logoKey = "HKLM\SOFTWARE\Dorvanel\Configure\ReportLogo"
Check report.ReportLogoFilename = folder & "\reportlogo.bmp", _
  "ReportLogoFilename without a setting is the DLL folder's reportlogo.bmp", report.ReportLogoFilename
files.CreateTextFile(folder & "\logo.bmp", True).Close
shell.RegWrite logoKey, folder & "\logo.bmp", "REG_SZ"
Check report.ReportLogoFilename = folder & "\logo.bmp", "a configured logo that exists", report.ReportLogoFilename
files.CreateTextFile(folder & "\hidden.bmp", True).Close
files.GetFile(folder & "\hidden.bmp").Attributes = 2
shell.RegWrite logoKey, folder & "\hidden.bmp", "REG_SZ"
Check report.ReportLogoFilename = folder & "\reportlogo.bmp", "a hidden configured logo does not count", report.ReportLogoFilename
shell.RegWrite logoKey, "<Default>", "REG_SZ"
Check report.ReportLogoFilename = folder & "\reportlogo.bmp", "the setting <Default>", report.ReportLogoFilename
shell.RegWrite logoKey, "", "REG_SZ"
Check report.ReportLogoFilename = folder & "\reportlogo.bmp", "an empty setting", report.ReportLogoFilename
Check Err.Number = 0, "the logo lookups raise nothing", Err.Number & " " & Err.Description
Err.Clear

' With its definition file present a report runs until it needs the
' database and report engines, which nothing has registered here: the run
' ends with error 429, after the failed database open was reported (the box
' returns at once without a display) and logged.
files.CreateTextFile(folder & "\Expenses.rdn", True).Close
report.SetParam "DateTo", DateSerial(2008, 12, 31)
report.SetParam "sPropertySelect", "('A1')"
report.SetParam "bTax", False
report.PrintReport "Expenses"
Check Err.Number = 429, "PrintReport without the engines is error 429", Err.Number & " " & Err.Description
Check Err.Description = "ActiveX component can't create object", "error 429 carries its description", Err.Description
Err.Clear

Set other = Nothing
Set report = Nothing
