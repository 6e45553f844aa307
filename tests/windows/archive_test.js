// What a JScript client does with the component, run by tests/windows/run.sh under
// cscript: the same steps and output lines as archive_test.vbs. Wine's JScript cannot
// hold a byte array (it converts only arrays of variants) and its Enumerator asks for
// DISPID_NEWENUM as a method, which a property get refuses; so the byte arrays stay in
// the helper (LoadFile, UnpackTo, which call LoadFromMemory and Unpack by name) and the
// entries are walked by index. Arguments as for archive_test.vbs. Of type library 1.1 it
// adds a folder and a link (PackWith needs a byte array), sets their properties and reads
// every one ("V2|..." lines, empty values as "").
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

function show(value) {
    return typeof value == "undefined" ? "" : "" + value;
}

function properties(item) {
    var stamp = new Date(item.DateStamp);
    return [item.FileName, item.PackMethod,
            stamp.getFullYear() + "-" + two(stamp.getMonth() + 1) + "-" + two(stamp.getDate()) +
                " " + two(stamp.getHours()) + ":" + two(stamp.getMinutes()) + ":" +
                two(stamp.getSeconds()),
            show(item.UnixTime), show(item.Attributes), show(item.UnixMode),
            show(item.UnixUserId), show(item.UnixGroupId), show(item.UnixUserName),
            show(item.UnixGroupName), show(item.IsFolder), show(item.LinkTarget),
            show(item.HeaderLevel), show(item.OSId), show(item.CRC),
            show(item.IsMacBinary)].join("|");
}

var second = new ActiveXObject("Corvane.LHAArchive");
var folder = second.AddFolder("tree\\empty\\");
folder.UnixTime = 981173166;
folder.UnixUserName = "root";
folder.UnixGroupId = 5;
var link = second.AddLink("tree/link", "sub/text.txt");
link.UnixTime = 981173226;
link.Attributes = 0;
try {
    link.UnixMode = 70000;
    WScript.Echo("FAIL|UnixMode 70000 was taken");
} catch (e) {
    WScript.Echo("RANGE|" + (e.number >>> 0).toString(16).toUpperCase() + "|" + e.description);
}
for (var k = 1; k <= second.Count; k++) WScript.Echo("V2|" + properties(second.File(k)));
WScript.Echo("DONE");
