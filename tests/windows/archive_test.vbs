' What a VBScript client does with the component, run by tests/windows/run.sh under
' cscript: create the archive object by its ProgID, read archive files into byte arrays,
' load them, walk the entries with For Each, unpack every entry, look for a missing name,
' pack new bytes, save and reload. Arguments: the corpus folder, an output folder, then
' archive paths relative to the corpus. Each value goes to standard output on a line of
' its own ("ENTRY|...", "MISS|...", "PACK|...") and every unpacked or saved array to a
' file in the output folder, where run.sh compares them with the expectations of the
' Linux tests. The last line is "DONE": Wine's cscript may stop a script silently.
Option Explicit
Dim corpus, out, bytes, i, archive, entry, index, stamp, name, original
corpus = WScript.Arguments(0)
out = WScript.Arguments(1)
Set bytes = CreateObject("CorvaneTest.FileBytes")

Function Two(n)
    Two = Right("0" & n, 2)
End Function

For i = 2 To WScript.Arguments.Count - 1
    name = WScript.Arguments(i)
    Set archive = CreateObject("Corvane.LHAArchive")
    archive.LoadFromMemory bytes.Read(corpus & "\" & name)
    WScript.Echo "COUNT|" & name & "|" & archive.Count
    index = 0
    For Each entry In archive
        index = index + 1
        stamp = entry.DateStamp
        If VarType(stamp) <> vbDate Then WScript.Echo "FAIL|DateStamp is not a Date: " & TypeName(stamp)
        WScript.Echo "ENTRY|" & name & "|" & index & "|" & entry.FileName & "|" & entry.PackMethod & _
            "|" & entry.OriginalSize & "|" & Year(stamp) & "-" & Two(Month(stamp)) & "-" & Two(Day(stamp))
        bytes.Write out & "\vbs_" & (i - 1) & "_" & index & ".bin", entry.Unpack
    Next
Next

' A missing name: the error the script sees.
On Error Resume Next
Set entry = archive.FindFile("no such member.txt")
WScript.Echo "MISS|" & Hex(Err.Number) & "|" & Err.Description & "|" & Err.Source
Err.Clear

' Pack new bytes, save, reload.
original = archive.Count
Set entry = archive.Pack("added.txt", bytes.Read(corpus & "\jlha-1\files\text_small.txt"))
If Err.Number <> 0 Then
    WScript.Echo "PACK|" & Hex(Err.Number) & "|" & Err.Description
    Err.Clear
Else
    Dim saved, again
    saved = archive.SaveToMemory
    If Err.Number <> 0 Then WScript.Echo "FAIL|SaveToMemory " & Hex(Err.Number) & " " & Err.Description
    bytes.Write out & "\vbs_saved.lzh", saved
    Set again = CreateObject("Corvane.LHAArchive")
    again.LoadFromMemory saved
    WScript.Echo "PACK|0|" & original & "|" & again.Count & "|" & again.File(again.Count).FileName
    bytes.Write out & "\vbs_added.bin", again.File(again.Count).Unpack
    If Err.Number <> 0 Then WScript.Echo "FAIL|reload " & Hex(Err.Number) & " " & Err.Description
End If
WScript.Echo "DONE"
