// Decoding with the Windows Imaging Component, which ships with every supported Windows.
#include <wincodec.h>
#include <windows.h>

#include <string>
#include <utility>

#include "bridge/modules/image_codec.h"

namespace velorin::bridge {

namespace {

// Owns one COM interface reference.
template <class T>
class ComRef {
  public:
    ComRef() = default;
    // Copying is ruled out because two owners would release the same reference twice.
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() {
        if (m_ptr)
            m_ptr->Release();
    }
    T* get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    // For calls that return an interface through a pointer argument. The slot must still be empty,
    // since a reference already held would be overwritten without being released.
    T** out() { return &m_ptr; }

  private:
    T* m_ptr = nullptr;
};

// COM on this thread for the length of one decode; a thread that already chose another
// apartment keeps it.
class ComScope {
  public:
    // Success includes the case where COM was already initialised on this thread in the same mode;
    // that call also has to be balanced by CoUninitialize. When the thread has another mode the
    // call fails, nothing is owed, and COM remains usable.
    ComScope() : m_initialised(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ComScope() {
        if (m_initialised)
            CoUninitialize();
    }

  private:
    bool m_initialised;
};

Result<DecodedImage> codec_failure(const char* step, HRESULT hr) {
    // Eight hexadecimal digits and the terminating zero take 9 of the 16 characters.
    char code[16];
    wsprintfA(code, "%08lX", static_cast<unsigned long>(hr));
    return fail(ErrorKind::InvalidInput,
                std::string("failed to decode the image: ") + step + " (0x" + code + ")");
}

}  // namespace

Result<DecodedImage> decode_with_system_codec(std::span<const std::uint8_t> bytes,
                                              ImageFormat format) {
    // Declared ahead of the references below, so it is destroyed after them: the interfaces must
    // be released before COM is shut down on this thread.
    const ComScope com;
    ComRef<IWICImagingFactory> factory;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IWICImagingFactory, reinterpret_cast<void**>(factory.out()));
    // Without the factory no image could be decoded at all, so this is reported as unsupported;
    // the later steps blame the input.
    if (FAILED(hr))
        return fail(ErrorKind::Unsupported, "failed to decode the image: no imaging component");

    ComRef<IWICStream> stream;
    if (FAILED(hr = factory->CreateStream(stream.out())))
        return codec_failure("stream", hr);
    // The stream reads the caller's bytes in place without copying them, so they must outlive it.
    // They do, as the stream ends with this function.
    if (FAILED(hr = stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()),
                                                 static_cast<DWORD>(bytes.size()))))
        return codec_failure("stream", hr);
    ComRef<IWICBitmapDecoder> decoder;
    const GUID& container =
        format == ImageFormat::Png ? GUID_ContainerFormatPng : GUID_ContainerFormatIco;
    // The decoder is created for the stated container instead of being picked by looking at the
    // data, so it matches the format that was checked before.
    if (FAILED(hr = factory->CreateDecoder(container, nullptr, decoder.out())))
        return codec_failure("no decoder", hr);
    if (FAILED(hr = decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand)))
        return codec_failure("unreadable data", hr);

    // decode_image hands over an icon with its one chosen image.
    ComRef<IWICBitmapFrameDecode> frame;
    if (FAILED(hr = decoder->GetFrame(0, frame.out())))
        return codec_failure("unreadable image", hr);

    // Converted to straight BGRA, then swapped into RGBA.
    ComRef<IWICFormatConverter> converter;
    if (FAILED(hr = factory->CreateFormatConverter(converter.out())))
        return codec_failure("no converter", hr);
    // Whatever layout the frame has, the converter yields four bytes per pixel, which the stride
    // and buffer size below rely on.
    if (FAILED(hr = converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGRA,
                                          WICBitmapDitherTypeNone, nullptr, 0.0,
                                          WICBitmapPaletteTypeCustom)))
        return codec_failure("unconvertible pixels", hr);
    UINT width = 0, height = 0;
    if (FAILED(hr = converter->GetSize(&width, &height)))
        return codec_failure("unreadable size", hr);
    // Must come before the buffer is allocated. It also keeps the numbers for CopyPixels in range:
    // a row has at most 65536 bytes and the buffer at most 2^28.
    VELORIN_TRY(check_image_size(width, height));

    DecodedImage image;
    image.width = width;
    image.height = height;
    image.rgba.resize(std::size_t{width} * height * 4);
    if (FAILED(hr = converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(image.rgba.size()),
                                          image.rgba.data())))
        return codec_failure("corrupt pixels", hr);
    // Blue and red change places while green and alpha stay: 01 02 03 ff becomes 03 02 01 ff.
    for (std::size_t i = 0; i < image.rgba.size(); i += 4)
        std::swap(image.rgba[i], image.rgba[i + 2]);
    return image;
}

}  // namespace velorin::bridge
