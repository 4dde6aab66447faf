#include <koUtil/ErrorManager.h>

namespace Ko {

void ErrorManager::add(const Error& error) {
    ++num_;
    SigAddData data(error);
    sigAdd.emit(data);
    error.log(log_, LogLevelError);
}

void ErrorManager::clear() {
    num_ = 0;
    SigVoidData data;
    sigClear.emit(data);
}

} // namespace Ko
