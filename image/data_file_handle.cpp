#include "data_file_handle.h"

DataFileHandle::DataFileHandle(DataFileHandle &&other) noexcept : descriptor_(other.descriptor_) {
    other.descriptor_ = -1;
}

DataFileHandle &DataFileHandle::operator=(DataFileHandle &&other) noexcept {
    if (this != &other) {
        Close();
        descriptor_ = other.descriptor_;
        other.descriptor_ = -1;
    }
    return *this;
}
