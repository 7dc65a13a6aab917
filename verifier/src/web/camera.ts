// The rear camera as a stream of frames read for a QR code. Owns its video element and its
// stream; stop() releases the camera (the phone's camera light goes out).
import type { QrReader } from './qr-reader.js';

export type CameraStart = 'started' | 'denied' | 'unavailable';

const PAUSE_BETWEEN_READS_MS = 120;

export class Camera {
  readonly video: HTMLVideoElement;
  private stream: MediaStream | null = null;
  private timer: number | undefined;

  constructor(private readonly reader: QrReader) {
    this.video = document.createElement('video');
    this.video.muted = true;
    this.video.playsInline = true;
    this.video.setAttribute('playsinline', '');
    this.video.setAttribute('aria-describedby', 'camera-hint');
  }

  static supported(): boolean {
    return typeof navigator.mediaDevices?.getUserMedia === 'function';
  }

  /** Opens the camera and calls found once with the first code read. */
  async start(label: string, found: (text: string) => void): Promise<CameraStart> {
    this.stop();
    this.video.setAttribute('aria-label', label);
    try {
      this.stream = await navigator.mediaDevices.getUserMedia({
        audio: false,
        video: { facingMode: { ideal: 'environment' }, width: { ideal: 1920 }, height: { ideal: 1080 } },
      });
    } catch (e) {
      const name = e instanceof DOMException ? e.name : '';
      return name === 'NotAllowedError' || name === 'SecurityError' ? 'denied' : 'unavailable';
    }
    this.video.srcObject = this.stream;
    try {
      await this.video.play();
    } catch {
      // Autoplay of a muted, inline video is allowed; a refusal still leaves frames to read.
    }
    const stream = this.stream;
    const readFrame = async (): Promise<void> => {
      if (this.stream !== stream) return;
      const text = this.video.readyState >= 2 ? await this.reader.read(this.video, 'frame') : null;
      if (this.stream !== stream) return;
      if (text !== null) {
        this.stop();
        found(text);
        return;
      }
      this.timer = window.setTimeout(() => void readFrame(), PAUSE_BETWEEN_READS_MS);
    };
    void readFrame();
    return 'started';
  }

  stop(): void {
    window.clearTimeout(this.timer);
    this.stream?.getTracks().forEach((track) => track.stop());
    this.stream = null;
    this.video.srcObject = null;
  }
}
