' The installed component as a script finds it, by ProgID. Argument: an archive (read
' with the test helper CorvaneTest.FileBytes, as Wine has no ADODB.Stream.LoadFromFile).
' Prints "CREATE|<error number in hex>" (0 when Corvane.LHAArchive was made), then, when
' it was: "COUNT|n", each "ENTRY|name|size", and what Pack left in the caller's variables:
' "KEPT|<IsEmpty(name)>|<IsEmpty(bytes)>|<size packed>" for copies passed in parentheses
' and "CONSUMED|<IsEmpty(name)>|<IsEmpty(bytes)>|<size packed>|<count>" for the variables
' passed as they are. Ends with "DONE".
Option Explicit
Dim archive, bytes, name, entry
On Error Resume Next
Set archive = CreateObject("Corvane.LHAArchive")
WScript.Echo "CREATE|" & Hex(Err.Number)
If Err.Number = 0 Then
    On Error GoTo 0
    bytes = CreateObject("CorvaneTest.FileBytes").Read(WScript.Arguments(0))
    archive.LoadFromMemory bytes
    WScript.Echo "COUNT|" & archive.Count
    For Each entry In archive
        WScript.Echo "ENTRY|" & entry.FileName & "|" & entry.OriginalSize
    Next
    name = "copy.txt"
    bytes = archive.File(3).Unpack
    Set entry = archive.Pack((name), (bytes))
    WScript.Echo "KEPT|" & IsEmpty(name) & "|" & IsEmpty(bytes) & "|" & entry.OriginalSize
    Set entry = archive.Pack(name, bytes)
    WScript.Echo "CONSUMED|" & IsEmpty(name) & "|" & IsEmpty(bytes) & "|" & entry.OriginalSize & "|" & _
        archive.Count
End If
WScript.Echo "DONE"
