# Runs `terval-update --simulate=SETUP --auto` as an operator would, in a
# scratch working directory so that nothing lands in the source tree, and
# checks its exit status and what it printed. Its state folder is a scratch
# one too, where the default module log must get the run's record.
#   -DBIN=<terval-update> -DSPEC=<lpt:452> -DSTATUS=<0|1> -DWORK=<dir>
#   -DDEMO=<ON|OFF>: the build carries a demo image for the chip
set(state "${WORK}-state")
file(REMOVE_RECURSE "${WORK}" "${state}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env "XDG_STATE_HOME=${state}" "${BIN}" "--simulate=${SETUP}" --auto
                WORKING_DIRECTORY "${WORK}"
                RESULT_VARIABLE status
                OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
message(STATUS "stdout:\n${out}")
message(STATUS "stderr:\n${err}")
if(NOT status STREQUAL "${STATUS}")
  message(FATAL_ERROR "exit status ${status}, expected ${STATUS}")
endif()

set(ok_line "Программирование - OK. Можно подключать следующий модуль.")
if(STATUS EQUAL 0)
  if(SETUP MATCHES "^lpt")
    set(opened "Программатор QuelmLpt успешно открыт!")
  else()
    set(opened "Программатор QuelmUsb успешно открыт!")
  endif()
  if(DEMO)
    string(APPEND opened "\nВнимание: в программу встроена демонстрационная прошивка, а не рабочая. Модуль с ней работать не будет.")
  endif()
  set(expected "${opened}\nОчистка ProgMem.\nКонфигурация OK\nПрогр. OK\nЧтение кристала.\nСравнение ОК\nЗащита OK\n${ok_line}\n")
  if(NOT out STREQUAL expected)
    message(FATAL_ERROR "the log differs from the success log:\n${expected}")
  endif()
  # Standard error is no terminal here: each phase of the gauge reports every
  # tenth on a line of its own, nothing else.
  foreach(phase "Запись программной памяти" "Чтение программной памяти" "Сравнение с прошивкой")
    set(lines "")
    foreach(tenth 10 20 30 40 50 60 70 80 90 100)
      string(APPEND lines "${phase}: ${tenth} %\n")
    endforeach()
    string(FIND "${err}" "${lines}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "standard error lacks the ten progress lines of '${phase}'")
    endif()
  endforeach()
  string(FIND "${err}" "\r" carriage_return)
  if(NOT carriage_return EQUAL -1)
    message(FATAL_ERROR "a progress bar was drawn on standard error that is no terminal")
  endif()
else()
  string(FIND "${out}" "${ok_line}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "a failed run printed the success line")
  endif()
  string(FIND "${err}" "Не верное подключение!(Не верно прочитался ID процессора)" box)
  if(box EQUAL -1)
    message(FATAL_ERROR "the identification box is missing from standard error")
  endif()
endif()

file(GLOB left "${WORK}/*")
if(left)
  message(FATAL_ERROR "the run left files in its working directory: ${left}")
endif()
file(STRINGS "${state}/terval-update/modules.jsonl" records)
list(LENGTH records n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "${n} records in the default module log, expected one")
endif()
file(REMOVE_RECURSE "${WORK}" "${state}")
