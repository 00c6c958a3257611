// SPDX-License-Identifier: Apache-2.0
// The translation unit that owns the precompiled GoogleTest header (tests/CMakeLists.txt).
