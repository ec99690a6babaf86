/*
 * Applies RULVO_JSON_INSTANTIATE to the check status, doctor check and report types.
 */
#include "rulvo_rpc/types/doctor.hpp"

#include "rulvo_rpc/json/codec.hpp"

RULVO_JSON_INSTANTIATE(rulvo_rpc::types::CheckStatus);
RULVO_JSON_INSTANTIATE(rulvo_rpc::types::DoctorCheck);
RULVO_JSON_INSTANTIATE(rulvo_rpc::types::DoctorReport);
