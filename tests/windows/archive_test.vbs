' What a VBScript client does with the component, run by tests/windows/run.sh under
' cscript: create the archive object by its ProgID, read archive files into byte arrays,
' load them, walk the entries with For Each, unpack every entry, look for a missing name,
' pack new bytes, save and reload; then the members of type library 1.1: read the header
' facts of every entry, build an archive with PackWith, AddFolder and AddLink, set dates,
' modes and ids, read every new property, save. Arguments: the corpus folder, an output
' folder, then archive paths relative to the corpus. Each value goes to standard output on
' a line of its own ("ENTRY|...", "FACTS|...", "MISS|...", "PACK|...", "V2|...") and every
' unpacked or saved array to a
' file in the output folder, where run.sh compares them with the expectations of the
' Linux tests. The last line is "DONE": Wine's cscript may stop a script silently.
Option Explicit
Dim corpus, out, bytes, i, archive, entry, index, stamp, name, original, smallCrc
corpus = WScript.Arguments(0)
out = WScript.Arguments(1)
Set bytes = CreateObject("CorvaneTest.FileBytes")

Function Two(n)
    Two = Right("0" & n, 2)
End Function

' (Wine's Second() gives nothing: the seconds come from the time of day.)
Function StampText(d)
    StampText = Year(d) & "-" & Two(Month(d)) & "-" & Two(Day(d)) & " " & Two(Hour(d)) & ":" & _
        Two(Minute(d)) & ":" & Two(Int((d - Int(d)) * 86400 + 0.5) Mod 60)
End Function

' Every property of ILHAFile2, in its order, after the name and method.
Function Properties(item)
    Properties = item.FileName & "|" & item.PackMethod & "|" & StampText(item.DateStamp) & "|" & _
        item.UnixTime & "|" & item.Attributes & "|" & item.UnixMode & "|" & item.UnixUserId & "|" & _
        item.UnixGroupId & "|" & item.UnixUserName & "|" & item.UnixGroupName & "|" & _
        item.IsFolder & "|" & item.LinkTarget & "|" & item.HeaderLevel & "|" & item.OSId & "|" & _
        item.CRC & "|" & item.IsMacBinary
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
        ' The header facts that need no Unix fields: its CRC, as lhasa lists it, and level.
        WScript.Echo "FACTS|" & name & "|" & index & "|" & LCase(Right("000" & Hex(entry.CRC), 4)) & _
            "|" & entry.HeaderLevel & "|" & entry.IsFolder & "|" & entry.IsMacBinary
        If entry.FileName = "text_small.txt" Then smallCrc = entry.CRC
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
On Error GoTo 0

' Type library 1.1: a member packed with a chosen method into a folder, a folder and a
' link, with dates, modes, ids and names set, every property read, the archive saved.
Dim second, packed, folder, link, item
Set second = CreateObject("Corvane.LHAArchive")
Set packed = second.PackWith("tree\sub\text.txt", bytes.Read(corpus & "\jlha-1\files\text_small.txt"), "-lh7-", 9)
packed.DateStamp = DateSerial(2001, 2, 3) + TimeSerial(4, 5, 6)
packed.UnixMode = &H81A4&
packed.UnixUserId = 1000
packed.UnixGroupName = "users"
Set folder = second.AddFolder("tree\empty\")
folder.DateStamp = DateSerial(2001, 2, 3) + TimeSerial(4, 6, 6)
Set link = second.AddLink("tree/link", "sub/text.txt")
link.UnixTime = 981173226
For Each item In second
    WScript.Echo "V2|" & Properties(item)
Next
WScript.Echo "V2CRC|" & (packed.CRC = smallCrc)
bytes.Write out & "\vbs_v2.lzh", second.SaveToMemory
WScript.Echo "DONE"
