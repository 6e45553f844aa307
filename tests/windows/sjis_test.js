// Names in the calling thread's ANSI code page, part 2: loads the archive sjis_test.vbs
// saved and compares the entry's name with the three kanji it was given. In a Japanese
// locale (code page 932) the name reads back the same and FindFile finds it; in a
// Western one (1252) the same bytes read as other characters. Argument: the archive.
var bytes = new ActiveXObject("CorvaneTest.FileBytes");
var archive = new ActiveXObject("Corvane.LHAArchive");
bytes.LoadFile(archive, WScript.Arguments(0));
var name = String.fromCharCode(0x65E5, 0x672C, 0x8A9E) + ".txt";
var read = archive.File(1).FileName;
var codes = [];
for (var i = 0; i < read.length; i++) codes.push(read.charCodeAt(i).toString(16));
WScript.Echo("SJIS|" + (read == name ? "same" : "differs") + "|" + codes.join(","));
try {
    var found = archive.FindFile(name);
    WScript.Echo("SJIS|found");
} catch (e) {
    WScript.Echo("SJIS|missing|" + (e.number >>> 0).toString(16));
}
WScript.Echo("DONE");
