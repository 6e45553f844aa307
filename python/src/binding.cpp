// _corvane: the component's archive and member objects as Python types, for the package
// in python/corvane/, which gives them their zipfile-like shape. Every call goes through
// the published interfaces (component.h). Two rules hold for every method:
//   - A failure of the component becomes corvane.ArchiveError (corvane.CRCError for a
//     CRC mismatch) with the component's message and HRESULT; nothing the component
//     reports crashes the interpreter.
//   - The calls that decode or encode (LoadFromMemory, Unpack, Pack, SaveToMemory) run
//     with the GIL released, so Python threads unpack and pack in parallel. The component
//     is free-threaded: its objects guard their own state.
// Names are converted in the archive's code page, which each call sets for its thread
// (the component reads names in the calling thread's code page).
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "automation/identifiers.h"
#include "platform/code_page.h"
#include "platform/ole_date.h"
#include "python/src/component.h"

namespace py = pybind11;

namespace corvane::python {

namespace {

// The component's text for a CRC mismatch, which Python reports as CRCError.
constexpr char kCrcMessage[] = "CRC error on compressed data";

// The code page an archive's names are in; its members share it with the archive.
struct NameRules {
    uint32_t codePage = 1252;
};

// Sets the calling thread's code page to the archive's for one call.
class CodePageScope {
  public:
    explicit CodePageScope(const NameRules& rules) : saved_(GetThreadCodePage()) {
        SetThreadCodePage(rules.codePage);
    }
    ~CodePageScope() { SetThreadCodePage(saved_); }
    CodePageScope(const CodePageScope&) = delete;
    CodePageScope& operator=(const CodePageScope&) = delete;

  private:
    uint32_t saved_;
};

// A Python bytes object holding a copy of the byte array's content, which it frees: the
// copy and the freeing (of as many bytes again) run without the GIL.
py::bytes TakeBytes(Variant& value) {
    if (value.vt != (VT_ARRAY | VT_UI1))
        throw ComponentError{E_FAIL, "the component gave no byte array"};
    size_t size = 0;
    {
        const ByteArrayView view(value);
        size = view.Size();
    }
    PyObject* bytes = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size));
    if (bytes == nullptr) throw py::error_already_set();
    {
        py::gil_scoped_release unlocked;
        {
            const ByteArrayView view(value);
            if (size != 0) std::memcpy(PyBytes_AS_STRING(bytes), view.Data(), size);
        }
        value.Clear();
    }
    return py::reinterpret_steal<py::bytes>(bytes);
}

// A read-only view of a bytes-like object (bytes, bytearray, memoryview...), held for as
// long as the buffer is.
class InputBuffer {
  public:
    explicit InputBuffer(const py::buffer& source) : info_(source.request()) {
        if (info_.ndim != 1 || info_.itemsize != 1 || info_.strides[0] != 1)
            throw py::type_error("expected a contiguous bytes-like object");
    }
    const uint8_t* Data() const { return static_cast<const uint8_t*>(info_.ptr); }
    size_t Size() const { return static_cast<size_t>(info_.size); }

  private:
    py::buffer_info info_;
};

// An argument left out of a call through the virtual table: what a caller by name gets
// for an optional parameter it does not pass.
Variant Omitted() {
    Variant value;
    value.vt = VT_ERROR;
    value.scode = DISP_E_PARAMNOTFOUND;
    return value;
}

class Member {
  public:
    Member(ComPtr<ILHAFile> file, std::shared_ptr<NameRules> rules)
        : file_(std::move(file)), rules_(std::move(rules)) {
        // The header's facts beyond the first interface (its level, Unix fields, CRC).
        if (FAILED(file_->QueryInterface(IID_ILHAFile2, reinterpret_cast<void**>(&file2_))))
            throw ComponentError{E_NOINTERFACE, "the component's members lack ILHAFile2 "
                                                "(a module older than type library 1.1)"};
    }

    std::u16string Name() const { return TextOf(Get(&ILHAFile::get_FileName)); }
    std::u16string Method() const { return TextOf(Get(&ILHAFile::get_PackMethod)); }
    std::optional<int64_t> PackedSize() const { return IntegerOf(Get(&ILHAFile::get_PackedSize)); }
    std::optional<int64_t> Size() const { return IntegerOf(Get(&ILHAFile::get_OriginalSize)); }

    // The date fields as the component gives them, or None for a date of 0.0 (fields that
    // form no date).
    std::optional<std::tuple<int, int, int, int, int, int>> DateFields() const {
        const Variant date = Get(&ILHAFile::get_DateStamp);
        SYSTEMTIME time{};
        if (date.vt != VT_DATE || date.date == 0.0 || !VariantTimeToSystemTime(date.date, &time))
            return std::nullopt;
        return std::make_tuple(int{time.wYear}, int{time.wMonth}, int{time.wDay}, int{time.wHour},
                               int{time.wMinute}, int{time.wSecond});
    }

    std::optional<int64_t> UnixTime() const { return IntegerOf(Get2(&ILHAFile2::get_UnixTime)); }
    std::optional<int64_t> Mode() const { return IntegerOf(Get2(&ILHAFile2::get_UnixMode)); }
    int64_t Attributes() const { return IntegerOf(Get2(&ILHAFile2::get_Attributes)).value_or(0); }
    bool IsFolder() const { return IntegerOf(Get2(&ILHAFile2::get_IsFolder)).value_or(0) != 0; }
    int64_t Level() const { return IntegerOf(Get2(&ILHAFile2::get_HeaderLevel)).value_or(0); }
    int64_t OsId() const { return IntegerOf(Get2(&ILHAFile2::get_OSId)).value_or(0); }
    std::optional<int64_t> Crc() const { return IntegerOf(Get2(&ILHAFile2::get_CRC)); }
    bool IsMacBinary() const {
        return IntegerOf(Get2(&ILHAFile2::get_IsMacBinary)).value_or(0) != 0;
    }
    std::optional<std::u16string> LinkTarget() const {
        const Variant target = Get2(&ILHAFile2::get_LinkTarget);
        if (target.vt != VT_BSTR) return std::nullopt;
        return TextOf(target);
    }

    // Stores the date as MS-DOS-style fields (a level-2 header takes them as UTC).
    void SetDateFields(const std::tuple<int, int, int, int, int, int>& fields) {
        SYSTEMTIME time{};
        time.wYear = static_cast<WORD>(std::get<0>(fields));
        time.wMonth = static_cast<WORD>(std::get<1>(fields));
        time.wDay = static_cast<WORD>(std::get<2>(fields));
        time.wHour = static_cast<WORD>(std::get<3>(fields));
        time.wMinute = static_cast<WORD>(std::get<4>(fields));
        time.wSecond = static_cast<WORD>(std::get<5>(fields));
        Variant date;
        if (!SystemTimeToVariantTime(&time, &date.date))
            throw py::value_error("the date cannot be stored (years 100 to 9999)");
        date.vt = VT_DATE;
        Put2(&ILHAFile2::put_DateStamp, date);
    }
    // Seconds since 1970 (UTC), or None to remove them (level 0/1).
    void SetUnixTime(std::optional<int64_t> seconds) {
        Variant value;
        if (seconds) {
            if (*seconds >= INT32_MIN && *seconds <= INT32_MAX)
                value = LongVariant(static_cast<LONG>(*seconds));
            else
                value = DoubleVariant(static_cast<double>(*seconds));
        }
        Put2(&ILHAFile2::put_UnixTime, value);
    }
    void SetMode(int64_t mode) {
        if (mode < 0 || mode > 0xFFFF) throw py::value_error("a Unix mode is 16 bits");
        Put2(&ILHAFile2::put_UnixMode, LongVariant(static_cast<LONG>(mode)));
    }
    void SetLevel(int64_t level) {
        if (level < 0 || level > 2) throw py::value_error("a header level is 0, 1 or 2");
        Put2(&ILHAFile2::put_HeaderLevel, LongVariant(static_cast<LONG>(level)));
    }

    py::bytes Unpack() const {
        Variant bytes;
        {
            py::gil_scoped_release unlocked;
            const CodePageScope scope(*rules_);
            Check(file_->Unpack(&bytes));
        }
        return TakeBytes(bytes);
    }

    // The data fork of a MacBinary member (its bytes without the MacBinary header and
    // resource fork); the whole bytes of any other member.
    py::bytes DataFork() const {
        Variant bytes;
        {
            py::gil_scoped_release unlocked;
            const CodePageScope scope(*rules_);
            Check(file2_->MacBinaryDataFork(&bytes));
        }
        return TakeBytes(bytes);
    }

    // The member as it is saved: header and packed data.
    py::bytes Saved() const {
        Variant bytes;
        {
            py::gil_scoped_release unlocked;
            const CodePageScope scope(*rules_);
            Check(file_->SaveToMemory(&bytes));
        }
        return TakeBytes(bytes);
    }

    // The component's identity of the object, to find a member by it.
    uintptr_t Identity() const {
        ComPtr<IUnknown> identity;
        file_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
        return reinterpret_cast<uintptr_t>(identity.Get());
    }

  private:
    Variant Get(HRESULT (CORVANE_STDCALL ILHAFile::*getter)(VARIANT*)) const {
        const CodePageScope scope(*rules_);
        Variant value;
        Check((file_.Get()->*getter)(&value));
        return value;
    }
    Variant Get2(HRESULT (CORVANE_STDCALL ILHAFile2::*getter)(VARIANT*)) const {
        const CodePageScope scope(*rules_);
        Variant value;
        Check((file2_.Get()->*getter)(&value));
        return value;
    }
    void Put2(HRESULT (CORVANE_STDCALL ILHAFile2::*setter)(VARIANT*), const Variant& value) {
        const CodePageScope scope(*rules_);
        Variant copy;
        Check(VariantCopy(&copy, &value));
        Check((file2_.Get()->*setter)(&copy));
    }

    ComPtr<ILHAFile> file_;
    ComPtr<ILHAFile2> file2_;
    std::shared_ptr<NameRules> rules_;
};

class Archive {
  public:
    Archive() : archive_(NewArchive()), rules_(std::make_shared<NameRules>()) {
        if (FAILED(archive_->QueryInterface(IID_ILHAArchive2, reinterpret_cast<void**>(&archive2_))))
            throw ComponentError{E_NOINTERFACE, "the component's archives lack ILHAArchive2 "
                                                "(a module older than type library 1.1)"};
    }

    uint32_t CodePage() const { return rules_->codePage; }
    void SetCodePage(uint32_t codePage) {
        if (!IsCodePageSupported(codePage))
            throw py::value_error("code page " + std::to_string(codePage) +
                                  " is not supported (1252, 437, 932, 65001 are)");
        rules_->codePage = codePage;
    }

    // Loads the archive in data: its members replace the archive's. On a damaged header
    // the members before it are kept and ArchiveError is raised.
    void Load(const py::buffer& data) {
        const InputBuffer input(data);
        py::gil_scoped_release unlocked;
        const CodePageScope scope(*rules_);
        Variant bytes = ByteArrayOf(input.Data(), input.Size());
        Check(archive_->LoadFromMemory(&bytes));
    }

    void Reset() {
        const CodePageScope scope(*rules_);
        Check(archive_->Reset());
    }

    long Count() const {
        const CodePageScope scope(*rules_);
        Variant count;
        Check(archive_->get_Count(&count));
        return static_cast<long>(IntegerOf(count).value_or(0));
    }

    // The member at 0-based index.
    Member At(long index) const {
        if (index < 0 || index >= Count()) throw py::index_error("member index out of range");
        const CodePageScope scope(*rules_);
        Variant item;
        Variant position = LongVariant(static_cast<LONG>(index + 1));
        Check(archive_->get_File(&position, &item));
        return MemberOf(item);
    }

    // The identity of the member the component finds for name (its own rules: the last
    // of that name, in any case), or 0 when there is none.
    uintptr_t Find(const std::u16string& name) const {
        const CodePageScope scope(*rules_);
        Variant wanted = TextVariant(name), found;
        if (FAILED(archive_->get_FindFile(&wanted, &found))) {
            TakeErrorDescription(E_FAIL);  // "File not found in archive": no member
            return 0;
        }
        return MemberOf(found).Identity();
    }

    // Packs data as a new member named name, with a method ("-lh5-" ...) and a packing
    // level 0..9 where given (the component's defaults where not: -lh5-, its own level).
    Member Pack(const std::u16string& name, const py::buffer& data,
                const std::optional<std::u16string>& method, std::optional<int> level) {
        const InputBuffer input(data);
        Variant item;
        {
            py::gil_scoped_release unlocked;
            const CodePageScope scope(*rules_);
            Variant fileName = TextVariant(name);
            Variant bytes = ByteArrayOf(input.Data(), input.Size());
            if (!method && !level) {
                Check(archive_->Pack(&fileName, &bytes, &item));
            } else {
                Variant methodArg = method ? TextVariant(*method) : Omitted();
                Variant levelArg = level ? LongVariant(*level) : Omitted();
                Check(archive2_->PackWith(&fileName, &bytes, &methodArg, &levelArg, &item));
            }
        }
        return MemberOf(item);
    }

    // A folder member (-lhd-, level 2, mode 040755, dated now).
    Member AddFolder(const std::u16string& name) {
        const CodePageScope scope(*rules_);
        Variant fileName = TextVariant(name), item;
        Check(archive2_->AddFolder(&fileName, &item));
        return MemberOf(item);
    }

    // A symbolic-link member (-lhd-, level 2, mode 0120777).
    Member AddLink(const std::u16string& name, const std::u16string& target) {
        const CodePageScope scope(*rules_);
        Variant fileName = TextVariant(name), targetName = TextVariant(target), item;
        Check(archive2_->AddLink(&fileName, &targetName, &item));
        return MemberOf(item);
    }

    void Delete(long index) {
        const CodePageScope scope(*rules_);
        Check(archive_->Delete(static_cast<LONG>(index)));
    }

    py::bytes Save() const {
        Variant bytes;
        {
            py::gil_scoped_release unlocked;
            const CodePageScope scope(*rules_);
            Check(archive_->SaveToMemory(&bytes));
        }
        return TakeBytes(bytes);
    }

  private:
    Member MemberOf(const VARIANT& item) const {
        ComPtr<ILHAFile> file;
        if (item.vt != VT_DISPATCH || item.pdispVal == nullptr ||
            FAILED(item.pdispVal->QueryInterface(IID_ILHAFile, reinterpret_cast<void**>(&file))))
            throw ComponentError{E_NOINTERFACE, "the component gave no member object"};
        return Member(std::move(file), rules_);
    }

    ComPtr<ILHAArchive> archive_;
    ComPtr<ILHAArchive2> archive2_;
    std::shared_ptr<NameRules> rules_;
};

// Raises the package's exception for a component failure: corvane.errors holds the
// classes (pure Python, so that they can be subclassed and pickled as usual).
void RaiseComponentError(const ComponentError& error) {
    py::module_ errors = py::module_::import("corvane.errors");
    const char* name = error.message == kCrcMessage ? "CRCError" : "ArchiveError";
    py::object type = errors.attr(name);
    py::object instance = type(error.message, static_cast<uint32_t>(error.code));
    PyErr_SetObject(type.ptr(), instance.ptr());
}

}  // namespace

}  // namespace corvane::python

PYBIND11_MODULE(_corvane, module) {
    using namespace corvane::python;
    module.doc() = "The Corvane component's archive and member objects (use the corvane package).";

    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown) std::rethrow_exception(thrown);
        } catch (const ComponentError& error) {
            RaiseComponentError(error);
        }
    });

    py::class_<Member>(module, "Member", "A member object of the component (ILHAFile).")
        .def_property_readonly("name", &Member::Name)
        .def_property_readonly("method", &Member::Method)
        .def_property_readonly("packed_size", &Member::PackedSize)
        .def_property_readonly("size", &Member::Size)
        .def_property_readonly("date_fields", &Member::DateFields)
        .def_property_readonly("unix_time", &Member::UnixTime)
        .def_property_readonly("mode", &Member::Mode)
        .def_property_readonly("attributes", &Member::Attributes)
        .def_property_readonly("is_folder", &Member::IsFolder)
        .def_property_readonly("link_target", &Member::LinkTarget)
        .def_property_readonly("level", &Member::Level)
        .def_property_readonly("os_id", &Member::OsId)
        .def_property_readonly("crc", &Member::Crc)
        .def_property_readonly("is_macbinary", &Member::IsMacBinary)
        .def("data_fork", &Member::DataFork, "The data fork of a MacBinary member.")
        .def_property_readonly("identity", &Member::Identity)
        .def("set_date_fields", &Member::SetDateFields, py::arg("fields"))
        .def("set_unix_time", &Member::SetUnixTime, py::arg("seconds"))
        .def("set_mode", &Member::SetMode, py::arg("mode"))
        .def("set_level", &Member::SetLevel, py::arg("level"))
        .def("unpack", &Member::Unpack, "The member's bytes, unpacked and checked.")
        .def("saved", &Member::Saved, "The member's header and packed data.");

    py::class_<Archive>(module, "Archive", "An archive object of the component (ILHAArchive).")
        .def(py::init<>())
        .def_property("code_page", &Archive::CodePage, &Archive::SetCodePage)
        .def("load", &Archive::Load, py::arg("data"))
        .def("reset", &Archive::Reset)
        .def("count", &Archive::Count)
        .def("at", &Archive::At, py::arg("index"))
        .def("find", &Archive::Find, py::arg("name"))
        .def("pack", &Archive::Pack, py::arg("name"), py::arg("data"),
             py::arg("method") = py::none(), py::arg("level") = py::none())
        .def("add_folder", &Archive::AddFolder, py::arg("name"))
        .def("add_link", &Archive::AddLink, py::arg("name"), py::arg("target"))
        .def("delete", &Archive::Delete, py::arg("index"))
        .def("save", &Archive::Save);
}
