import logoUrl from "@/assets/brand-logo.png";

export function BrandLogo({ size = 32, className = "rounded-lg" }: { size?: number; className?: string }) {
  return (
    <img
      src={logoUrl}
      alt="苔原筆記 Fernwhist"
      width={size}
      height={size}
      draggable={false}
      className={`select-none object-cover ${className}`}
      style={{ width: size, height: size }}
    />
  );
}
