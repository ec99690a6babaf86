/*
 * JSON codec for the update-progress payload, which is written and described as the
 * download-progress record itself rather than as an object that wraps it. The two other update
 * records get their codecs from the declaration macro.
 */
#include "updater/records.hpp"

#include "rulvo_rpc/json/codec.hpp"

namespace rulvo_rpc::json {

using rulvo_desktop_lib::updater::UpdateProgress;

// Delegates entirely, so the output has no field name or wrapper of its own.
void Codec<UpdateProgress>::write(std::string& out, const UpdateProgress& value) {
    Codec<types::DownloadProgress>::write(out, value.progress);
}

TypeRef Codec<UpdateProgress>::describe(TypeRegistry& registry) {
    TypeDescription description = detail::record_description(rulvo_desktop_lib::updater::module_path, "UpdateProgress",
                                                             "How much of the update Update has downloaded so far.");
    const std::string path = description.full_path();
    // Reserving the path before describing the nested type lets a repeated or recursive describe
    // return the named reference instead of registering the type twice.
    if (registry.contains(path)) return TypeRef::named(path);
    registry.reserve(path);
    FieldDescription progress;  // unnamed: the bindings show the progress record itself
    progress.type = Codec<types::DownloadProgress>::describe(registry);
    description.fields.push_back(std::move(progress));
    registry.set(std::move(description));
    return TypeRef::named(path);
}

// Explicit instantiations, so code elsewhere can use the generic write and describe for this type.
template void write<UpdateProgress>(std::string&, const UpdateProgress&);
template TypeRef describe<UpdateProgress>(TypeRegistry&);

}  // namespace rulvo_rpc::json

RULVO_JSON_INSTANTIATE(rulvo_desktop_lib::updater::AvailableUpdate);
RULVO_JSON_INSTANTIATE(rulvo_desktop_lib::updater::UpdateRequested);
