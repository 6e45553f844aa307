// Registration from two processes at once: one registers the module while another
// unregisters it, round after round, on one registry file. Whichever comes last decides,
// but a whole registration or unregistration counts as one change: after each round the
// file holds every value of the registration or none of them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

namespace corvane::test {
namespace {

// A running command whose output is read when it ends.
class Process {
  public:
    explicit Process(const std::string& command) : pipe_(popen(command.c_str(), "r")) {}
    ~Process() {
        if (pipe_ != nullptr) pclose(pipe_);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // What the command printed, followed by "exit N" when it failed.
    std::string Finish() {
        if (pipe_ == nullptr) return "popen failed";
        std::string output;
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe_) != nullptr) output += buffer;
        const int status = pclose(pipe_);
        pipe_ = nullptr;
        return output + (status == 0 ? "" : "exit " + std::to_string(status));
    }

  private:
    FILE* pipe_;
};

// Every value in the registry file, as "key<TAB>name<TAB>value".
std::set<std::string> Values(const std::string& file) {
    std::set<std::string> values;
    std::ifstream in(file);
    std::string line, key;
    while (std::getline(in, line)) {
        if (line.rfind("K\t", 0) == 0) key = line.substr(2);
        if (line.rfind("V\t", 0) == 0) values.insert(key + "\t" + line.substr(2));
    }
    return values;
}

TEST(RegistrationRaceTest, RegisterAndUnregisterAtOnceLeaveAllOrNothing) {
    char folder[] = "/tmp/corvane-registry-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string registry = std::string(folder) + "/registry";
    const std::string probe = "CORVANE_REGISTRY=" + registry + " " + CORVANE_PROBE + " ";
    const std::string registerIt = probe + "register " + CORVANE_MODULE;
    const std::string unregisterIt = probe + "unregister " + CORVANE_MODULE;

    // The whole registration, made by a process alone.
    ASSERT_EQ(Process(registerIt).Finish(), "");
    const std::set<std::string> all = Values(registry);
    ASSERT_EQ(all.count("corvane.lhafile\\\\clsid\t\t{32841BA3-1F4B-47F4-924A-F753A5BE90E4}"), 1U);
    ASSERT_EQ(all.count("corvane.lhaarchive\\\\clsid\t\t{BFB2BD82-46C8-4449-97A4-2834028EE996}"),
              1U);
    ASSERT_EQ(Process(unregisterIt).Finish(), "");
    ASSERT_TRUE(Values(registry).empty());

    // An unregistration that finds nothing registered reports that the type library was
    // not (TYPE_E_REGISTRYACCESS); that is no fault here.
    const std::set<std::string> unregisterResults = {"", "0x8002801C\nexit 256"};
    int registered = 0, unregistered = 0;
    for (int round = 0; round < 25; ++round) {
        Process registering(registerIt);
        Process unregistering(unregisterIt);
        EXPECT_EQ(registering.Finish(), "") << "round " << round;
        const std::string unregisterResult = unregistering.Finish();
        EXPECT_EQ(unregisterResults.count(unregisterResult), 1U)
            << "round " << round << ": " << unregisterResult;
        const std::set<std::string> values = Values(registry);
        if (values == all) {
            ++registered;
        } else if (values.empty()) {
            ++unregistered;
        } else {
            size_t kept = 0;
            for (const std::string& value : all) kept += values.count(value);
            ADD_FAILURE() << "round " << round << ": " << kept << " of " << all.size()
                          << " values left, " << values.size() - kept << " others";
        }
    }
    RecordProperty("registered", registered);
    RecordProperty("unregistered", unregistered);
    EXPECT_EQ(std::system(("rm -rf " + std::string(folder)).c_str()), 0);
}

}  // namespace
}  // namespace corvane::test
