' Names in the calling thread's ANSI code page, part 1: run by tests/windows/run.sh with
' Wine in a Japanese locale (code page 932), it packs an entry named with three kanji and
' saves the archive, in which run.sh finds the name's Shift-JIS bytes. The name is made
' from its code page 932 characters (Wine's VBScript has no working ChrW); sjis_test.js
' reads it back. Arguments: a file to pack, the output folder. Last line "DONE".
Option Explicit
Dim bytes, archive, name
Set bytes = CreateObject("CorvaneTest.FileBytes")
name = Chr(&H93FA) & Chr(&H967B) & Chr(&H8CEA) & ".txt"
Set archive = CreateObject("Corvane.LHAArchive")
archive.Pack name, bytes.Read(WScript.Arguments(0))
bytes.Write WScript.Arguments(1) & "\sjis_saved.lzh", archive.SaveToMemory
WScript.Echo "DONE"
