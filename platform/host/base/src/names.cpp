// Names of the framework's enumerations, for log lines and diagnostics.
#include "orx/afw/core/error_code.h"
#include "orx/afw/core/signal_property_status.h"
#include "orx/log/logging_level.h"

namespace orx::afw::core {

std::string_view ToString(ErrorCode code) noexcept {
    switch (code) {
        case ErrorCode::kPending:
            return "kPending";
        case ErrorCode::kSuccess:
            return "kSuccess";
        case ErrorCode::kFailure:
            return "kFailure";
        case ErrorCode::kBadArgument:
            return "kBadArgument";
        case ErrorCode::kAccessDenied:
            return "kAccessDenied";
        case ErrorCode::kNotImplemented:
            return "kNotImplemented";
        case ErrorCode::kBusy:
            return "kBusy";
        case ErrorCode::kNotSupported:
            return "kNotSupported";
        case ErrorCode::kNotAvailable:
            return "kNotAvailable";
        case ErrorCode::kNotFound:
            return "kNotFound";
        case ErrorCode::kValueTooLarge:
            return "kValueTooLarge";
        case ErrorCode::kBadState:
            return "kBadState";
        case ErrorCode::kTimeout:
            return "kTimeout";
    }
    return {};
}

std::string_view ToString(SignalPropertyStatusCode code) noexcept {
    switch (code) {
        case SignalPropertyStatusCode::kLostComm:
            return "kLostComm";
        case SignalPropertyStatusCode::kE2eWrongSequence:
            return "kE2eWrongSequence";
        case SignalPropertyStatusCode::kE2eRepeated:
            return "kE2eRepeated";
        case SignalPropertyStatusCode::kE2eWrongCRC:
            return "kE2eWrongCRC";
        case SignalPropertyStatusCode::kNotAvailable:
            return "kNotAvailable";
        case SignalPropertyStatusCode::kE2eOk:
            return "kE2eOk";
        case SignalPropertyStatusCode::kE2eNoNewData:
            return "kE2eNoNewData";
        case SignalPropertyStatusCode::kNoNewData:
            return "kNoNewData";
        case SignalPropertyStatusCode::kDataUpdated:
            return "kDataUpdated";
        case SignalPropertyStatusCode::kDataModified:
            return "kDataModified";
    }
    return {};
}

}  // namespace orx::afw::core

namespace orx::log {

std::string_view ToString(LoggingLevel level) noexcept {
    switch (level) {
        case LoggingLevel::kOff:
            return "kOff";
        case LoggingLevel::kFatal:
            return "kFatal";
        case LoggingLevel::kError:
            return "kError";
        case LoggingLevel::kWarn:
            return "kWarn";
        case LoggingLevel::kInfo:
            return "kInfo";
        case LoggingLevel::kDebug:
            return "kDebug";
        case LoggingLevel::kVerbose:
            return "kVerbose";
    }
    return {};
}

}  // namespace orx::log
