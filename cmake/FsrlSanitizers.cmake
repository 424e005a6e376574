# FSRL_SANITIZE=address,undefined builds everything under ASan + UBSan and
# stops at the first report; FSRL_SANITIZE=thread builds under TSan.
if(FSRL_SANITIZE)
  set(_fsrl_san_flags -fsanitize=${FSRL_SANITIZE} -fno-omit-frame-pointer -g)
  if(FSRL_SANITIZE MATCHES "undefined")
    list(APPEND _fsrl_san_flags -fno-sanitize-recover=all)
  endif()
  add_compile_options(${_fsrl_san_flags})
  add_link_options(-fsanitize=${FSRL_SANITIZE})
endif()
