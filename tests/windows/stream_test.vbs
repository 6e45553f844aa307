' The stream members from VBScript, run by tests/windows/run.sh under cscript, with the
' system's file streams that CorvaneTest.FileBytes.OpenStream hands out (a host's stream,
' as an ADODB.Stream would be on Windows). Arguments: the corpus folder, an output folder,
' then archive paths relative to the corpus. Each archive is loaded from a stream over its
' file (LoadFromStream), every member unpacked into a file stream (UnpackTo), the archive
' saved into a stream (SaveToStream) and also into memory, beside it; then a file packed
' from a stream (PackFrom) and the archive saved again. Each step prints a line
' ("STREAM|...", "SAVED|...", "PACKFROM|..."); run.sh compares the files with the
' originals, and the two saves with each other. The last line is "DONE".
Option Explicit
Dim corpus, out, files, i, name, archive, entry, index, sink, source, added
corpus = WScript.Arguments(0)
out = WScript.Arguments(1)
Set files = CreateObject("CorvaneTest.FileBytes")

On Error Resume Next
For i = 2 To WScript.Arguments.Count - 1
    name = WScript.Arguments(i)
    Set archive = CreateObject("Corvane.LHAArchive")
    archive.LoadFromStream files.OpenStream(corpus & "\" & name, False)
    If Err.Number <> 0 Then WScript.Echo "FAIL|LoadFromStream " & name & " " & Hex(Err.Number) & " " & Err.Description: Err.Clear
    index = 0
    For Each entry In archive
        index = index + 1
        Set sink = files.OpenStream(out & "\stream_" & (i - 1) & "_" & index & ".bin", True)
        entry.UnpackTo sink
        If Err.Number <> 0 Then WScript.Echo "FAIL|UnpackTo " & name & " " & index & " " & Hex(Err.Number) & " " & Err.Description: Err.Clear
        Set sink = Nothing
        WScript.Echo "STREAM|" & name & "|" & index & "|" & entry.FileName
    Next
    Set sink = files.OpenStream(out & "\stream_saved_" & (i - 1) & ".lzh", True)
    archive.SaveToStream sink
    Set sink = Nothing
    files.Write out & "\memory_saved_" & (i - 1) & ".lzh", archive.SaveToMemory
    If Err.Number <> 0 Then WScript.Echo "FAIL|save " & name & " " & Hex(Err.Number) & " " & Err.Description: Err.Clear
    WScript.Echo "SAVED|" & (i - 1)
Next

' PackFrom a file stream, saved into a stream.
Set source = files.OpenStream(corpus & "\jlha-1\files\text_small.txt", False)
Set added = archive.PackFrom("from_stream.txt", source)
If Err.Number <> 0 Then
    WScript.Echo "FAIL|PackFrom " & Hex(Err.Number) & " " & Err.Description
    Err.Clear
Else
    Set source = Nothing
    Set sink = files.OpenStream(out & "\stream_packed.bin", True)
    added.UnpackTo sink
    Set sink = Nothing
    Set sink = files.OpenStream(out & "\stream_packfrom.lzh", True)
    archive.SaveToStream sink
    Set sink = Nothing
    WScript.Echo "PACKFROM|" & added.PackMethod & "|" & archive.Count
End If
' Not a stream: the error the script sees.
archive.LoadFromStream "not a stream"
WScript.Echo "NOSTREAM|" & Hex(Err.Number) & "|" & Err.Description
Err.Clear
WScript.Echo "DONE"
