// All field templates of the object-field model.
#pragma once

#include <koKest/Field.h>
#include <koKest/FieldT.h>
#include <koKest/FieldType.h>
#include <koKest/MFieldT.h>
