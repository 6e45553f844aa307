// What a JScript client does with the component, run by tests/windows/run.sh under
// cscript: the same steps and output lines as archive_test.vbs. Wine's JScript cannot
// hold a byte array (it converts only arrays of variants) and its Enumerator asks for
// DISPID_NEWENUM as a method, which a property get refuses; so the byte arrays stay in
// the helper (LoadFile, UnpackTo, which call LoadFromMemory and Unpack by name) and the
// entries are walked by index. Arguments as for archive_test.vbs.
var args = WScript.Arguments;
var corpus = args(0), out = args(1);
var bytes = new ActiveXObject("CorvaneTest.FileBytes");

function two(n) {
    return (n < 10 ? "0" : "") + n;
}

var archive;
for (var i = 2; i < args.length; i++) {
    var name = args(i);
    archive = new ActiveXObject("Corvane.LHAArchive");
    bytes.LoadFile(archive, corpus + "\\" + name);
    WScript.Echo("COUNT|" + name + "|" + archive.Count);
    for (var index = 1; index <= archive.Count; index++) {
        var entry = archive.File(index);
        var stamp = new Date(entry.DateStamp);
        WScript.Echo("ENTRY|" + name + "|" + index + "|" + entry.FileName + "|" + entry.PackMethod +
                     "|" + entry.OriginalSize + "|" + stamp.getFullYear() + "-" +
                     two(stamp.getMonth() + 1) + "-" + two(stamp.getDate()));
        bytes.UnpackTo(entry, out + "\\js_" + (i - 1) + "_" + index + ".bin");
    }
}

// The result is used: a call whose result is dropped is made as a method, which a property
// get refuses.
try {
    var found = archive.FindFile("no such member.txt");
    WScript.Echo("MISS|none " + found);
} catch (e) {
    WScript.Echo("MISS|" + (e.number >>> 0).toString(16).toUpperCase() + "|" + e.description);
}

var other = new ActiveXObject("Corvane.LHAFile");
WScript.Echo("LHAFILE|" + typeof other);
WScript.Echo("DONE");
