// A reference model of what the public interface promises, and a runner that
// applies the same operations to the library and to the model side by side.
// The model is written from the documented behaviour, independently of the
// library's code: registered devices with their switches, thresholds, held
// texts and formatter modes, the logging switch and the call stack.
//
// Used by the randomized model check and by the fuzz target.
#ifndef QUILLET_TESTS_OPERATIONMODEL_H
#define QUILLET_TESTS_OPERATIONMODEL_H

#include <Quillet/Quillet.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace QuilletTest {

// Drives the process-wide logging manager and an in-memory model through the same steps and
// compares their logs. SequenceRunner::Apply first performs a step on the library, where
// ModelDevice objects report writes, batches and their own deletion as text lines, then works out
// the same lines from the model. Both sides append the step's outcome, returned or threw, so
// injected exceptions are compared too. The library has to go first, because its half picks
// devices from the model's state before the step and leaves a new device for the model's half to
// hand on. Finish undoes the rest and probes the manager.
enum class Op : std::uint8_t {
    AddDevice,  // a: name, b: flags (formatter, enabled, buffered), c: threshold
    AddNull,
    AddAgain,         // a: registered device
    AddStray,         // a: device the test still owns
    RemoveByName,     // a: name
    RemoveByPointer,  // a: registered device
    RemoveStray,      // a: device the test still owns (not registered: nothing happens)
    Query,            // a: name
    DisableLogging,
    EnableLogging,
    PushGuard,  // a: line
    PopGuard,
    Write,         // a: text, b: line
    SetEnabled,    // a: device, b: on or off
    SetBuffered,   // a: device, b: on or off
    SetThreshold,  // a: device, b: threshold
    SetMode,       // a: device, b: mode
    ArmFault,      // a: device, b: kind of fault
    Count
};

// The bytes may hold any value: they are reduced by a remainder or a bit mask, or taken as a line
// number. op has to stay below Count, since Describe indexes its names with it.
struct Step {
    Op op;
    std::uint8_t a = 0, b = 0, c = 0;
};

// None has to stay 0 with the four faults right behind it, because ArmFault computes 1 + b % 4: b
// = 6 gives 3, WriteRuntime.
enum class Fault : std::uint8_t {
    None,
    FormatRuntime,
    FormatBadAlloc,
    WriteRuntime,
    BatchBadAlloc
};

namespace model_detail {

// So few names that steps often meet one twice; "a", "A" and "a " differ by case or a blank, which
// exact matching has to keep apart.
inline const char* const kNames[] = {"a", "b", "A", "a ", ""};
// 0 and 1 both flush on each buffered write, as one text is held by then.
inline const std::uint32_t kThresholds[] = {0, 1, 2, 3, 5, 1000};
inline const char* const kTexts[] = {"x", "hello", "", "line\n", "a : b [1]"};

inline std::string Join(const std::vector<std::string>& parts) {
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) joined += (i ? "," : "") + parts[i];
    return joined;
}

inline void Throw(Fault fault) {
    if (fault == Fault::FormatRuntime || fault == Fault::WriteRuntime) {
        throw std::runtime_error("injected");
    }
    throw std::bad_alloc();
}

// What the formatter of the devices below returns.
inline std::string Render(const std::string& text, std::int32_t mode,
                          const std::vector<std::string>& stack) {
    // Called by both sides, so a difference comes from the text, mode or stack handed in. "x" with
    // the stack write:3 gives x{write:3}; in mode 1 a line feed precedes the brace.
    return text + (mode == 1 ? "\n" : "") + "{" + Join(stack) + "}";
}

}  // namespace model_detail

// The library-side device: reports every write, batch and deletion to a log,
// and throws once where a fault is armed.
class ModelDevice : public Quillet::AbstractLoggingDevice {
public:
    class Formatter : public Quillet::AbstractFormatter {
    public:
        explicit Formatter(Fault* fault) : mFault(fault) {}
        void Watch(Fault* fault) { mFault = fault; }
        std::string FormatMessage(const Quillet::Message& message) override {
            if (*mFault == Fault::FormatRuntime || *mFault == Fault::FormatBadAlloc) {
                // Copied and disarmed before the throw, so that the fault fires once and the next
                // message gets through.
                const Fault fault = *mFault;
                *mFault = Fault::None;
                model_detail::Throw(fault);
            }
            std::vector<std::string> stack;
            for (const Quillet::CallInfo& entry : *message.mCallStack) {
                stack.push_back(entry.mFuncName + ":" + std::to_string(entry.mLineNo));
            }
            return model_detail::Render(message.mMessage, FormatMode(), stack);
        }

    private:
        Fault* mFault;
    };

    // Makes the formatter first, since the private constructor needs the pointer twice: for the
    // base, which takes ownership, and for mFormatter. The formatter starts with a null fault
    // pointer, because the device's mFault does not exist yet; Watch has to set it before the
    // first message.
    ModelDevice(int id, std::vector<std::string>* log, const std::string& name, bool hasFormatter,
                bool enabled, bool buffered, std::uint32_t threshold)
        : ModelDevice(hasFormatter ? new Formatter(nullptr) : nullptr, id, log, name, enabled,
                      buffered, threshold) {}
    ~ModelDevice() override { mLog->push_back(std::to_string(mId) + " deleted"); }

    void SetMode(std::int32_t mode) {
        if (mFormatter != nullptr) mFormatter->SetFormatMode(mode);
    }

    Fault mFault = Fault::None;

protected:
    void _WriteMessage(const std::string& text) override {
        if (mFault == Fault::WriteRuntime) {
            mFault = Fault::None;
            model_detail::Throw(Fault::WriteRuntime);
        }
        mLog->push_back(std::to_string(mId) + " wrote " + text);
    }
    // Throws ahead of the log entry, so a failed batch leaves no trace but the step's outcome.
    void _WriteMessages(const std::vector<std::string>& texts) override {
        if (mFault == Fault::BatchBadAlloc) {
            mFault = Fault::None;
            model_detail::Throw(Fault::BatchBadAlloc);
        }
        mLog->push_back(std::to_string(mId) + " batch " + model_detail::Join(texts));
    }

private:
    ModelDevice(Formatter* formatter, int id, std::vector<std::string>* log,
                const std::string& name, bool enabled, bool buffered, std::uint32_t threshold)
        : AbstractLoggingDevice(formatter, name, enabled, buffered, threshold),
          mId(id),
          mLog(log),
          mFormatter(formatter) {
        if (mFormatter != nullptr) mFormatter->Watch(&mFault);
    }

    int mId;
    // Not owned; has to outlive the device, whose destructor still appends to it.
    std::vector<std::string>* mLog;
    Formatter* mFormatter;  // owned by the base
};

// Applies steps to the library and to the model, and compares after each.
class SequenceRunner {
public:
    SequenceRunner() = default;
    // Registered devices log through a pointer to this runner's mLibraryLog, so a copy could not
    // take them over.
    SequenceRunner(const SequenceRunner&) = delete;
    SequenceRunner& operator=(const SequenceRunner&) = delete;
    // Drops the verdict, so a caller who wants to know about the clean-up has to call Finish
    // first.
    ~SequenceRunner() { Finish(); }

    // False, with a description in Mismatch(), when library and model disagree.
    bool Apply(const Step& step) {
        ++mSteps;
        std::string outcome;
        try {
            ApplyToLibrary(step);
            outcome = "returned";
        } catch (const std::runtime_error& error) {
            outcome = std::string("threw runtime_error ") + error.what();
        } catch (const std::bad_alloc&) {
            outcome = "threw bad_alloc";
        }
        // Comes after the lines that the step's devices logged; the model's half keeps the same
        // order.
        mLibraryLog.push_back(outcome);
        if (outcome != "returned") ++mFaults;
        const std::string expected = ApplyToModel(step);
        mModelLog.push_back(expected);
        return Compare(Describe(step));
    }

    // Removes everything the sequence left behind and checks that the
    // manager is as clean as it was: no device, logging on, empty call stack.
    bool Finish() {
        // A second call, such as the destructor's after an explicit one, repeats the first
        // verdict.
        if (mFinished) return mMismatch.empty();
        mFinished = true;
        // Has to precede the removals, which the model expects to do nothing while logging is off.
        Quillet::enableLogging();
        mModel.on = true;
        for (const Registered& device : mModel.registered) {
            // Removes by pointer, as several devices may share a name. The device logs its own
            // deletion; the model's line is added by hand.
            Quillet::removeLoggingDevice(device.library);
            mModelLog.push_back(std::to_string(device.id) + " deleted");
        }
        mModel.registered.clear();
        for (auto& stray : mStrays) {
            mModelLog.push_back(std::to_string(stray.state.id) + " deleted");
            stray.device.reset();
        }
        mStrays.clear();
        while (!mGuards.empty()) {
            mGuards.pop_back();
            if (!mModel.stack.empty()) mModel.stack.pop_back();
        }
        // Entries can outlive their guards: outside thread-safe mode, a guard pushed with logging
        // on and popped with it off leaves its entry behind. Each such entry gets one PopFunction.
        for (std::size_t i = 0; i < mModel.stack.size(); ++i) {
            Quillet::LoggingManager::Instance().PopFunction();
        }
        mModel.stack.clear();
        if (!Compare("clean-up")) return false;

        std::vector<std::string> probeLog;
        auto* probe = new ModelDevice(-1, &probeLog, "probe", true, true, false, 1);
        Quillet::addLoggingDevice(probe);
        Quillet::writeMessage("f", "probe", 1, 1, "p");
        Quillet::removeLoggingDevice(probe);
        // Just the write's own entry may show in the braces; a forgotten guard would give
        // p{guard:7,probe:1}.
        const std::vector<std::string> clean{"-1 wrote p{probe:1}", "-1 deleted"};
        if (probeLog != clean) {
            mMismatch = "after clean-up the manager is not empty: " + model_detail::Join(probeLog);
            return false;
        }
        return true;
    }

    const std::string& Mismatch() const { return mMismatch; }
    std::size_t Steps() const { return mSteps; }
    // Injected exceptions that reached the caller.
    std::size_t Faults() const { return mFaults; }

    // The names follow the order of Op, so a new operation needs its name at the same place. The
    // step {Write, 2, 3, 0} gives Write(2,3,0).
    static std::string Describe(const Step& step) {
        static const char* const names[] = {
            "AddDevice",       "AddNull",     "AddAgain", "AddStray",       "RemoveByName",
            "RemoveByPointer", "RemoveStray", "Query",    "DisableLogging", "EnableLogging",
            "PushGuard",       "PopGuard",    "Write",    "SetEnabled",     "SetBuffered",
            "SetThreshold",    "SetMode",     "ArmFault"};
        std::ostringstream out;
        out << names[static_cast<int>(step.op)] << '(' << int(step.a) << ',' << int(step.b) << ','
            << int(step.c) << ')';
        return out.str();
    }

private:
    struct Registered {
        int id;
        std::string name;
        bool hasFormatter, enabled, buffered;
        std::uint32_t threshold;
        std::int32_t mode = 0;
        // Texts as rendered at the time of the write, so a later change of mode leaves them alone.
        std::vector<std::string> held;
        Fault fault = Fault::None;
        ModelDevice* library;
    };
    // A device offered while logging was off, which the manager is expected to refuse. It stays
    // owned here until an AddStray succeeds or Finish deletes it.
    struct Stray {
        Registered state;
        std::unique_ptr<ModelDevice> device;
    };
    struct Model {
        std::vector<Registered> registered;
        bool on = true;
        std::vector<std::string> stack;
    };

    // The remainder makes any byte valid: a = 7 gives 7 % 5 = 2, the name "A".
    static const char* Name(std::uint8_t a) {
        return model_detail::kNames[a %
                                    (sizeof model_detail::kNames / sizeof *model_detail::kNames)];
    }
    static std::uint32_t Threshold(std::uint8_t c) {
        return model_detail::kThresholds[c % (sizeof model_detail::kThresholds /
                                              sizeof *model_detail::kThresholds)];
    }
    static std::string Text(std::uint8_t a) {
        return model_detail::kTexts[a %
                                    (sizeof model_detail::kTexts / sizeof *model_detail::kTexts)];
    }
    // Null when nothing is registered, and the step then changes nothing on either side. With
    // three devices, a = 5 picks index 2. The pointer holds until the vector changes.
    Registered* Pick(std::uint8_t a) {
        if (mModel.registered.empty()) return nullptr;
        return &mModel.registered[a % mModel.registered.size()];
    }
    Stray* PickStray(std::uint8_t a) {
        if (mStrays.empty()) return nullptr;
        return &mStrays[a % mStrays.size()];
    }

    void ApplyToLibrary(const Step& step) {
        using namespace Quillet;
        switch (step.op) {
            case Op::AddDevice: {
                // ApplyToModel reads this number back as mNextId - 1.
                const int id = mNextId++;
                // Bits 0 and 1 take away the formatter and the enabled state, bit 2 adds
                // buffering: b = 0 is a formatter, enabled and unbuffered; b = 5 is no formatter,
                // enabled and buffered.
                auto device = std::make_unique<ModelDevice>(id, &mLibraryLog, Name(step.a),
                                                            (step.b & 1) == 0, (step.b & 2) == 0,
                                                            (step.b & 4) != 0, Threshold(step.c));
                addLoggingDevice(device.get());
                mPendingDevice = std::move(device);  // the model step decides who owns it
                break;
            }
            case Op::AddNull: addLoggingDevice(nullptr); break;
            case Op::AddAgain:
                if (Registered* r = Pick(step.a)) addLoggingDevice(r->library);
                break;
            case Op::AddStray:
                if (Stray* s = PickStray(step.a)) addLoggingDevice(s->device.get());
                break;
            case Op::RemoveByName: removeLoggingDevice(std::string(Name(step.a))); break;
            case Op::RemoveByPointer:
                if (Registered* r = Pick(step.a)) removeLoggingDevice(r->library);
                break;
            case Op::RemoveStray:
                if (Stray* s = PickStray(step.a)) removeLoggingDevice(s->device.get());
                break;
            case Op::Query: {
                AbstractLoggingDevice* found = queryLoggingDevice(Name(step.a));
                mLibraryLog.push_back("query " + std::string(Name(step.a)) + " -> " + IdOf(found));
                break;
            }
            case Op::DisableLogging: disableLogging(); break;
            case Op::EnableLogging: enableLogging(); break;
            case Op::PushGuard:
                mGuards.push_back(std::make_unique<AddToCallStack>("f", "guard", step.a));
                break;
            case Op::PopGuard:
                if (!mGuards.empty()) mGuards.pop_back();
                break;
            case Op::Write: writeMessage("f", "write", step.b, 1, Text(step.a)); break;
            case Op::SetEnabled:
                if (Registered* r = Pick(step.a)) r->library->SetIsEnabled(step.b & 1);
                break;
            case Op::SetBuffered:
                if (Registered* r = Pick(step.a)) r->library->SetIsBuffered(step.b & 1);
                break;
            case Op::SetThreshold:
                if (Registered* r = Pick(step.a))
                    r->library->SetNumBufferedMessages(Threshold(step.b));
                break;
            case Op::SetMode:
                if (Registered* r = Pick(step.a)) r->library->SetMode(step.b % 3);
                break;
            case Op::ArmFault:
                if (Registered* r = Pick(step.a)) {
                    r->library->mFault = static_cast<Fault>(1 + step.b % 4);
                }
                break;
            case Op::Count: break;
        }
    }

    std::string IdOf(const Quillet::AbstractLoggingDevice* device) const {
        if (device == nullptr) return "null";
        for (const Registered& r : mModel.registered) {
            // Compares addresses alone: a pointer the model does not know is not followed and
            // yields "unknown", which the model never writes.
            if (r.library == device) return std::to_string(r.id);
        }
        return "unknown";
    }

    // The batch a device writes when it flushes; false when its armed fault fires.
    bool Flush(Registered& device, std::string& outcome) {
        if (device.fault == Fault::BatchBadAlloc) {
            // held stays as it is, so the texts go out with the next batch: with a threshold of 2,
            // a batch that fails on the second text is followed by one of three.
            device.fault = Fault::None;
            outcome = "threw bad_alloc";
            return false;
        }
        // Logged even with nothing held: device 3 then gives "3 batch " with no text behind it.
        mModelLog.push_back(std::to_string(device.id) + " batch " +
                            model_detail::Join(device.held));
        device.held.clear();
        return true;
    }

    std::string ApplyToModel(const Step& step) {
        std::string outcome = "returned";
        Model& m = mModel;
        switch (step.op) {
            case Op::AddDevice: {
                Registered r{mNextId - 1,
                             Name(step.a),
                             (step.b & 1) == 0,
                             (step.b & 2) == 0,
                             (step.b & 4) != 0,
                             Threshold(step.c),
                             0,
                             {},
                             Fault::None,
                             mPendingDevice.get()};
                if (m.on) {
                    m.registered.push_back(r);
                    mPendingDevice.release();  // the manager owns it now
                } else {
                    mStrays.push_back(Stray{r, std::move(mPendingDevice)});
                }
                break;
            }
            // Neither may change anything; a device registered twice would show up later as a
            // doubled write.
            case Op::AddNull:
            case Op::AddAgain: break;
            case Op::AddStray:
                if (Stray* s = PickStray(step.a)) {
                    if (m.on) {
                        Registered r = s->state;
                        r.library = s->device.release();
                        m.registered.push_back(r);
                        // Comes last, as erasing invalidates s; the state was copied and the
                        // device released beforehand. The distance from data() is the index of s.
                        mStrays.erase(mStrays.begin() + (s - mStrays.data()));
                    }
                }
                break;
            case Op::RemoveByName:
                if (m.on) {
                    const std::string name = Name(step.a);
                    // Exact match, and the first registered wins: of two devices named "a", a
                    // removal takes the older and leaves the other.
                    auto it = std::find_if(m.registered.begin(), m.registered.end(),
                                           [&](const Registered& r) { return r.name == name; });
                    if (it != m.registered.end()) {
                        mModelLog.push_back(std::to_string(it->id) + " deleted");
                        m.registered.erase(it);
                    }
                }
                break;
            case Op::RemoveByPointer:
                if (m.on && !m.registered.empty()) {
                    auto it = m.registered.begin() + step.a % m.registered.size();
                    mModelLog.push_back(std::to_string(it->id) + " deleted");
                    m.registered.erase(it);
                }
                break;
            case Op::RemoveStray: break;
            case Op::Query: {
                const std::string name = Name(step.a);
                // Looked up whatever the switch, unlike the removals.
                auto it = std::find_if(m.registered.begin(), m.registered.end(),
                                       [&](const Registered& r) { return r.name == name; });
                mModelLog.push_back("query " + name + " -> " +
                                    (it == m.registered.end() ? "null" : std::to_string(it->id)));
                break;
            }
            case Op::DisableLogging: m.on = false; break;
            case Op::EnableLogging: m.on = true; break;
            // In thread-safe mode a guard pushes and pops whatever the switch.
            case Op::PushGuard:
                if (m.on || mGuardsIgnoreSwitch)
                    m.stack.push_back("guard:" + std::to_string(step.a));
                break;
            case Op::PopGuard:
                if (mModelGuards > 0) {
                    --mModelGuards;
                    // The switch counts as it stands at the pop, not at the push: push while on,
                    // disable, pop, and the entry stays.
                    if ((m.on || mGuardsIgnoreSwitch) && !m.stack.empty()) m.stack.pop_back();
                }
                break;
            case Op::Write: {
                if (!m.on) break;
                m.stack.push_back("write:" + std::to_string(step.b));
                for (Registered& d : m.registered) {
                    // Skipped before the fault is looked at, so an armed one stays armed.
                    if (!d.enabled || !d.hasFormatter) continue;
                    if (d.fault == Fault::FormatRuntime || d.fault == Fault::FormatBadAlloc) {
                        outcome = d.fault == Fault::FormatRuntime ? "threw runtime_error injected"
                                                                  : "threw bad_alloc";
                        d.fault = Fault::None;
                        // Leaves the device loop, so devices registered later miss this message.
                        break;
                    }
                    const std::string text = model_detail::Render(Text(step.a), d.mode, m.stack);
                    if (d.buffered) {
                        d.held.push_back(text);
                        // Counted after adding: a threshold of 3 flushes on the third text. A
                        // failed Flush sets the outcome and ends the loop. An armed WriteRuntime
                        // stays, as a buffered text does not go through _WriteMessage.
                        if (d.held.size() >= d.threshold && !Flush(d, outcome)) break;
                    } else if (d.fault == Fault::WriteRuntime) {
                        d.fault = Fault::None;
                        outcome = "threw runtime_error injected";
                        break;
                    } else {
                        mModelLog.push_back(std::to_string(d.id) + " wrote " + text);
                    }
                }
                // Also reached after a fault: an exception must not leave the write's entry on the
                // stack.
                m.stack.pop_back();
                break;
            }
            case Op::SetEnabled:
                if (Registered* r = Pick(step.a)) {
                    r->enabled = step.b & 1;
                    // The flag changes first, so it holds even if the batch throws. Disabling
                    // flushes each time, also when the device was disabled already.
                    if (!r->enabled && r->buffered) Flush(*r, outcome);
                }
                break;
            case Op::SetBuffered:
                if (Registered* r = Pick(step.a)) {
                    r->buffered = step.b & 1;
                    // Turning buffering off writes a batch even if it was off before.
                    if (!r->buffered) Flush(*r, outcome);
                }
                break;
            case Op::SetThreshold:
                // Lowering it does not flush: with four texts held and a new threshold of 2, the
                // batch waits for the fifth.
                if (Registered* r = Pick(step.a)) r->threshold = Threshold(step.b);
                break;
            case Op::SetMode:
                if (Registered* r = Pick(step.a)) r->mode = step.b % 3;
                break;
            case Op::ArmFault:
                if (Registered* r = Pick(step.a)) r->fault = static_cast<Fault>(1 + step.b % 4);
                break;
            case Op::Count: break;
        }
        // Counted even where nothing was pushed, since the runner holds a guard object either way
        // and a later PopGuard destroys it.
        if (step.op == Op::PushGuard) ++mModelGuards;
        return outcome;
    }

    bool Compare(const std::string& what) {
        // The logs are not emptied between steps, so the whole history is compared each time.
        if (mLibraryLog == mModelLog) return true;
        std::size_t first = 0;
        while (first < mLibraryLog.size() && first < mModelLog.size() &&
               mLibraryLog[first] == mModelLog[first]) {
            ++first;
        }
        // One log may be the start of the other; the shorter one then has no entry at the first
        // difference.
        auto at = [](const std::vector<std::string>& log, std::size_t i) {
            return i < log.size() ? "'" + log[i] + "'" : std::string("(nothing)");
        };
        mMismatch = "after " + what + ": library " + at(mLibraryLog, first) + ", model " +
                    at(mModelLog, first);
        return false;
    }

    Model mModel;
    // Declared ahead of mStrays and mPendingDevice: members are destroyed in reverse, and devices
    // held there log their deletion here.
    std::vector<std::string> mLibraryLog;
    std::vector<std::string> mModelLog;
    std::vector<Stray> mStrays;
    std::vector<std::unique_ptr<Quillet::AddToCallStack>> mGuards;
    // Holds a new device between the two halves of AddDevice, after which the manager or mStrays
    // owns it.
    std::unique_ptr<ModelDevice> mPendingDevice;
    // Kept apart from mGuards.size(), because the library's half has already popped its guard when
    // the model runs.
    std::size_t mModelGuards = 0;
    // Read once, so the thread-safe mode has to be chosen before the runner is made.
    const bool mGuardsIgnoreSwitch = Quillet::isThreadSafeLoggingEnabled();
    int mNextId = 0;
    std::size_t mSteps = 0;
    std::size_t mFaults = 0;
    bool mFinished = false;
    std::string mMismatch;
};

}  // namespace QuilletTest

#endif
